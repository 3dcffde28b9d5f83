# The two commands of the README. Everything else is CMake presets underneath.
#   make run   install what is missing, build, start the shell
#   make test  install what is missing, build, run every test
#   make demo  the debug build's loopback program against the stand-in service in demo/
#   make release  the signed release folder, build/release-artefacts/VERSION/ (see README)
.PHONY: run test demo deps build build-asan build-release build-windows e2e fuzz bench clean test-windows release

JOBS ?= $(shell nproc)

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset debug >/dev/null
	cmake --build --preset debug -j $(JOBS)

build-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

build-release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

run: build
	./build/debug/src/tesk-desktop

# The pages of demo/site/ served on loopback, until the shell's window closes.
demo: build
	/usr/bin/python3 demo/serve.py build/debug

# Unit tests are built once, in the sanitizer tree: building them again without sanitizers
# cost close to half of the debug tree's compile time. tests/run-all.sh installs, builds the
# debug tree while the test-only packages install, then builds the Windows and sanitizer
# trees while the debug tree's tests run, and runs every other test.
test:
	bash tests/run-all.sh $(JOBS)

# The Windows build, cross-compiled with MinGW-w64 and tested under Wine. The WebView2 SDK
# comes from NuGet through the .NET SDK; without dotnet the Windows part does not run, which
# fails a CI run and is said plainly elsewhere (tests/windows-gate.sh).
build-windows: build
	@bash tests/windows-gate.sh; case $$? in \
	  0) cmake --preset windows >/dev/null && cmake --build --preset windows -j $(JOBS) ;; \
	  2) ;; \
	  *) exit 1 ;; \
	esac

test-windows: build-windows
	@if [ -f build/windows/CTestTestfile.cmake ]; then ctest --preset windows; fi

e2e: build
	ctest --preset debug -L e2e -j 2 --output-on-failure

# Keys and certificates come from files named by the environment (packaging/release/release.sh).
release: deps
	bash packaging/release/release.sh

bench: build-release
	bash bench/run-all.sh

clean:
	rm -rf build

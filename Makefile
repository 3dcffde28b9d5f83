# The two commands of the README. Everything else is CMake presets underneath.
#   make run   install what is missing, build, start the shell
#   make test  install what is missing, build, run every test
.PHONY: run test deps build build-asan build-release e2e fuzz bench clean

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

test: build build-asan
	ctest --preset debug -j 1
	ctest --preset asan -j $(JOBS)
	bash fuzz/run-short.sh

e2e: build
	ctest --preset debug -L e2e --output-on-failure

bench: build-release
	bash bench/run-all.sh

clean:
	rm -rf build

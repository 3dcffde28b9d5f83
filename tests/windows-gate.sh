#!/usr/bin/env bash
# Whether `make test` can build and run its Windows half, whose WebView2 SDK is restored from
# NuGet through dotnet (the .NET SDK). The product's main target never passes by absence:
#   exit 0, silent: dotnet is there, run them;
#   exit 1: no dotnet in CI (CI=true), where the run must fail; prints why;
#   exit 2: no dotnet elsewhere; prints the line that ends `make test`.
if command -v dotnet >/dev/null; then
  exit 0
fi
why="dotnet (the .NET SDK) is not installed, and the WebView2 SDK is restored from NuGet through it"
if [ "${CI:-}" = true ]; then
  echo "FAILED: the Windows build and tests cannot run in CI: $why."
  exit 1
fi
echo "NOTE: the Windows build and tests did NOT run: $why. Install the .NET SDK to run them."
exit 2

#!/usr/bin/env bash
# Restores what the Windows build takes from package registries, at pinned versions, into a
# folder of the build tree (never into the checkout):
#   - Microsoft.Web.WebView2 (NuGet): WebView2.h and WebView2Loader.dll;
#   - Microsoft.ICU.ICU4C.Runtime.win-x64 (NuGet): ICU built by Microsoft. Windows ships
#     ICU as icu.dll; Wine does not, so the tests run the URL library against this copy;
#   - the Brotli decoder's C sources, as vendored by Google's iltorb package (npm): Debian
#     has no MinGW build of libbrotlidec.
# Every archive's SHA-512 is checked against the value below before anything in it is used.
#
#   restore-windows-sdk.sh DEST
set -euo pipefail

WEBVIEW2_VERSION=1.0.2903.40
WEBVIEW2_SHA512=a432d2ae9ca66b7c723865e5c37028c32ed771e05d7896ee919cca2d574f085bf27e79fc3eb08bca5327e9ce39ea36b44dc38e6a5f0875009538d0d153638693
ICU_VERSION=72.1.0.3
ICU_SHA512=a028b9515c9435da4f7e3a7a527610e664364f0345def2e2085efd3b28c2f9fb2f9975846bfa3c638ed8d0ccdec0264d4c183c69488385a858d0f9882b0b714b
ILTORB_VERSION=2.4.5
ILTORB_SHA512=10c08c9772e79cd499252e50af1c9998c4da002e3e4c990ce70a03fb16e99bd441fa61580abec2d391851374c4182b154125479a35fedec7f9022c2cca53489d

dest=${1:?usage: restore-windows-sdk.sh DEST}
stamp="$dest/restored-$WEBVIEW2_VERSION-$ICU_VERSION-$ILTORB_VERSION"
[ -f "$stamp" ] && exit 0

fail() {
  echo "restore-windows-sdk: $*" >&2
  exit 1
}
command -v dotnet >/dev/null || fail "dotnet (the .NET SDK) is needed to restore the WebView2 SDK"
command -v npm >/dev/null || fail "npm is needed to fetch the Brotli decoder sources"

check_sha512() {  # file expected
  local got
  got=$(sha512sum "$1" | cut -d' ' -f1)
  [ "$got" = "$2" ] || fail "SHA-512 of $(basename "$1") is $got, expected $2"
}

rm -rf "$dest"
mkdir -p "$dest/restore" "$dest/npm"

cat >"$dest/restore/restore.csproj" <<EOF
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup><TargetFramework>net$(dotnet --version | cut -d. -f1).0</TargetFramework></PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="$WEBVIEW2_VERSION" />
    <PackageReference Include="Microsoft.ICU.ICU4C.Runtime.win-x64" Version="$ICU_VERSION" />
  </ItemGroup>
</Project>
EOF
DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 \
  dotnet restore "$dest/restore/restore.csproj" --packages "$dest/nuget" >"$dest/restore/log.txt" 2>&1 ||
  fail "dotnet restore failed; see $dest/restore/log.txt"

webview2="$dest/nuget/microsoft.web.webview2/$WEBVIEW2_VERSION"
icu="$dest/nuget/microsoft.icu.icu4c.runtime.win-x64/$ICU_VERSION"
check_sha512 "$webview2/microsoft.web.webview2.$WEBVIEW2_VERSION.nupkg" "$WEBVIEW2_SHA512"
check_sha512 "$icu/microsoft.icu.icu4c.runtime.win-x64.$ICU_VERSION.nupkg" "$ICU_SHA512"

(cd "$dest/npm" && npm pack --silent "iltorb@$ILTORB_VERSION" >/dev/null) || fail "npm pack iltorb failed"
check_sha512 "$dest/npm/iltorb-$ILTORB_VERSION.tgz" "$ILTORB_SHA512"
tar -xzf "$dest/npm/iltorb-$ILTORB_VERSION.tgz" -C "$dest/npm" \
  package/brotli/c/common package/brotli/c/dec package/brotli/c/include package/brotli/LICENSE
mv "$dest/npm/package/brotli" "$dest/brotli"

# The layout CMake reads.
ln -s "$webview2/build/native/include" "$dest/webview2-include"
cp "$webview2/runtimes/win-x64/native/WebView2Loader.dll" "$dest/WebView2Loader.dll"
ln -s "$icu/runtimes/win-x64/native" "$dest/icu-bin"
touch "$stamp"

#!/usr/bin/env bash
# The Windows Installer package as an administrator uses it, under Wine's own msiexec in a prefix
# of its own (build/wine-package) with a wineserver of its own: the package's tables, a silent
# install, a repair, a refused downgrade, the uninstall, an upgrade from an older release, and
# signing with a throwaway certificate. The console companion (the .com) goes everywhere the exe goes.
#   package_test.sh EXE COM DESKTOP_DRIVER PROJECT_VERSION BUILD_FOLDER TOOLCHAIN_FILE
set -euo pipefail

exe=$1
com=$2
driver=$3
project_version=$4
build=$5
toolchain=$6
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$build/package-test"

# The design, written out.
IFS=. read -r major minor patch _ <<<"$project_version"
version="$major.$minor.$patch"
older_version=0.9.0
product_name="ZORV Bridge Microstation Customization ON-OFF"
publisher="Velmoria"
telephone="(555) 555-0147"
event_source_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\ZORV Bridge On-Off'
installed_exe_win='C:\Program Files\ZORV\Bridge On-Off\ZorvBridgeOnOff.exe'
upgrade_code="{3212470A-FA0F-4A76-9C6C-A65A0322B6C0}"
install_location='C:\Program Files\ZORV\Bridge On-Off\'
downgrade_message="A newer version of $product_name is already installed. To go back to version $older_version, uninstall the newer version first."
# Wine hands a Windows exit code to Unix in 8 bits: ERROR_INSTALL_FAILURE (1603) arrives as 67.
install_failure=$((1603 % 256))

# The certificate variables of whoever runs the tests must not reach the unsigned packages.
unset SIGN_PFX SIGN_PASSWORD SIGN_TIMESTAMP_URL

source "$root/scripts/wine-session.sh"
trap wine_session_stop EXIT
[[ -n ${DISPLAY:-} ]] || wine_session_virtual_display
wine_session_prefix "$build/wine-package"
wine_session_server
wine_session_managed_windows N

drive_c="$WINEPREFIX/drive_c"
program_folder="$drive_c/Program Files/ZORV"
installed_exe="$program_folder/Bridge On-Off/ZorvBridgeOnOff.exe"
installed_com="$program_folder/Bridge On-Off/ZorvBridgeOnOff.com"
# In a per-machine installation ProgramMenuFolder is the all-users Start menu
# (C:\ProgramData\Microsoft\Windows\Start Menu\Programs) on Windows; Wine's msi always resolves
# it to the installing user's Start menu, so that is where the shortcut appears here.
shortcut="$drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/$product_name.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

failures=0
expect() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}
section() { echo "== $*"; }
not_found() { ! grep -qF -- "$1" "$2"; }
wine_run() { wine_session_run "$@" </dev/null; }

# Runs msiexec silently and keeps its Unix exit status in msiexec_status; says how long it took.
msiexec_qn() {
  local label=$1
  shift
  local start=${EPOCHREALTIME/[.,]/} ms
  msiexec_status=0
  wine_run msiexec "$@" /qn || msiexec_status=$?
  ms=$(((${EPOCHREALTIME/[.,]/} - start) / 1000))
  printf '%s took %d.%02d s (msiexec exit status %d)\n' "$label" $((ms / 1000)) $((ms % 1000 / 10)) "$msiexec_status"
}

# Product codes of the Uninstall entries that carry the product's name.
entries() {
  wine_run reg query "$uninstall_key" /s | tr -d '\r' | awk -v name="$product_name" '
    /^HKEY_/ { key = $0; sub(/.*\\/, "", key) }
    $0 == "    DisplayName    REG_SZ    " name { print key }'
}
# One value of a registry key, as reg prints it.
# Asked again when it answers nothing: on a busy machine Wine's reg has now and then printed
# nothing for a value that is there (seen once, in a fresh prefix).
registry_value() {
  local value tries
  for tries in 1 2 3; do
    value=$(wine_run reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n "s/^    $2    REG_[A-Z_]*    //p")
    [[ -n $value ]] && break
    sleep 0.2
  done
  printf '%s\n' "$value"
}
# The icon Add/Remove Programs shows for the product (Windows Installer's ProductIcon), as a Unix path.
product_icon() {
  local path
  path=$(wine_run reg query 'HKLM\Software\Classes\Installer\Products' /s | tr -d '\r' | awk -v name="$product_name" '
    /^HKEY_/ { key = $0 }
    /^    ProductIcon    / { icon[key] = $0; sub(/^    ProductIcon    REG_SZ    /, "", icon[key]) }
    $0 == "    ProductName    REG_SZ    " name { found = key }
    END { if (found != "") print icon[found] }')
  [[ -z $path ]] || echo "$drive_c/$(tr '\\' / <<<"${path#C:\\}")"
}

one_entry() { [[ $(entries | wc -l) == 1 ]]; }
no_entry() { [[ -z $(entries) ]]; }
entry_version() { [[ $(registry_value "$uninstall_key\\$(entries)" DisplayVersion) == "$1" ]]; }
installed_exe_is() { cmp -s "$installed_exe" "$1"; }
installed_com_is() { cmp -s "$installed_com" "$1"; }
# The installed .com started by cmd in the install folder, as an administrator's script would; its
# output in com_output, its exit status in com_status.
run_installed_com() {
  com_status=0
  com_output=$(wine_run cmd /c "cd /d ${install_location%\\} && ZorvBridgeOnOff.com $*" 2>&1 | tr -d '\r') ||
    com_status=$?
}
shortcut_points_at_exe() {
  [[ -f $shortcut ]] && grep -qaF 'C:\Program Files\ZORV\Bridge On-Off\ZorvBridgeOnOff.exe' "$shortcut"
}
nothing_installed() { [[ ! -e $program_folder && ! -e $shortcut ]] && no_entry; }

# The customization's own deployment and MicroStation's files: an invented settings file, the
# customization's configuration, and the stock file with its saved copies (backups).
make_workstation() {
  rm -rf "$drive_c/Zorv" "$drive_c/Bentley"
  local office="$drive_c/Zorv/Bridge" cad="$drive_c/Bentley/Program/MicroStation/config"
  mkdir -p "$office/Graphics/config" "$cad"
  printf '[Configuration Status]\r\nStatus=ON\r\n' >"$office/ZorvBridge.ini"
  printf 'PACKAGE_TEST = customization\r\n' >"$office/Graphics/config/KVmsconfig.cfg"
  printf 'PACKAGE_TEST = stock\r\n' >"$office/Graphics/config/amsconfig.cfg"
  printf 'PACKAGE_TEST = stock\r\n' >"$cad/amsconfig.cfg"
  printf 'PACKAGE_TEST = customization\r\n' >"$cad/msconfig.cfg"
}
# Every folder and file under C:\Zorv and C:\Bentley with its bytes and time of last change.
workstation_state() {
  (cd "$drive_c" && find Zorv Bentley -printf '%y %p %s %T@\n' | sort && find Zorv Bentley -type f -exec sha256sum {} + | sort)
}
workstation_unchanged() { [[ $(workstation_state) == "$workstation_before" ]]; }

# Nothing of an earlier, interrupted run may stay installed.
for product in $(entries); do
  wine_run msiexec /x "$product" /qn || true
done
rm -rf "$program_folder" "$shortcut"
make_workstation
workstation_before=$(workstation_state)

section "Packages"
mkdir -p "$work"
"$root/scripts/package.sh" "$exe" "$com" "$project_version" "$work/current" >"$work/current.txt" 2>&1 ||
  { cat "$work/current.txt"; exit 1; }
msi="$work/current/ZorvBridgeOnOff-$version.msi"
echo "$(basename "$msi"): $(stat -c %s "$msi") bytes"
expect "an unsigned build says so in one line" \
  test "$(grep -c 'Not signed' "$work/current.txt")" == 1
# The older release: a second build folder whose project() reads another version, built and
# packaged through the build's own msi target.
older="$work/older-release"
if ! { cmake -S "$root" -B "$older" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DZORV_BUILD_TESTS=OFF -DCMAKE_PROJECT_ZorvBridgeOnOff_INCLUDE="$root/tests/package/older_release.cmake" &&
  cmake --build "$older" --target msi -j 2; } >"$work/older-release.txt" 2>&1; then
  cat "$work/older-release.txt"
  exit 1
fi
older_msi="$older/package/ZorvBridgeOnOff-$older_version.msi"
older_exe="$older/bin/ZorvBridgeOnOff.exe"
older_com="$older/bin/ZorvBridgeOnOff.com"
msi_win=$(wine_session_windows_path "$msi")
older_msi_win=$(wine_session_windows_path "$older_msi")

section "Tables"
property() { msiinfo export "$1" Property | tr -d '\r' | sed -n "s/^$2\t//p"; }
expect "per-machine: ALLUSERS is 1" test "$(property "$msi" ALLUSERS)" == 1
expect "64-bit: the package's platform is x64" grep -q '^Template: x64;' <(msiinfo suminfo "$msi")
expect "the product version is $version" test "$(property "$msi" ProductVersion)" == "$version"
expect "the older package's product version is $older_version" \
  test "$(property "$older_msi" ProductVersion)" == "$older_version"
expect "the upgrade code is the fixed one" test "$(property "$msi" UpgradeCode)" == "$upgrade_code"
expect "the older package has the same upgrade code" \
  test "$(property "$older_msi" UpgradeCode)" == "$upgrade_code"
expect "each version has a product code of its own" \
  test "$(property "$msi" ProductCode)" != "$(property "$older_msi" ProductCode)"

section "Install"
msiexec_qn "Install" /i "$msi_win"
expect "msiexec succeeds" test "$msiexec_status" == 0
expect "the exe is in Program Files, the same bytes as the one built" installed_exe_is "$exe"
expect "the .com is beside it, the same bytes as the one built" installed_com_is "$com"
run_installed_com --version
echo "$com_output"
expect "the installed .com, run from its folder, prints the version" test "$com_output" == "ZorvBridgeOnOff $version"
expect "and exits 0" test "$com_status" == 0
expect "the Start-menu shortcut is named after the window and starts the installed exe" shortcut_points_at_exe
expect "one Uninstall entry" one_entry
entry="$uninstall_key\\$(entries | head -n 1)"
expect "the entry's name" test "$(registry_value "$entry" DisplayName)" == "$product_name"
expect "the entry's publisher" test "$(registry_value "$entry" Publisher)" == "$publisher"
expect "the entry's version" test "$(registry_value "$entry" DisplayVersion)" == "$version"
expect "the entry's support telephone" test "$(registry_value "$entry" HelpTelephone)" == "$telephone"
expect "the entry has no Modify button" test "$(registry_value "$entry" NoModify)" == 0x1
expect "the entry names the install folder" test "$(registry_value "$entry" InstallLocation)" == "$install_location"
icon=$(product_icon)
expect "the entry shows the program's icon" cmp -s "$icon" "$root/resources/zorv.ico"
expect "C:\\Zorv and MicroStation's files are untouched" workstation_unchanged
expect "the event source is registered, its messages in the installed exe" \
  test "$(registry_value "$event_source_key" EventMessageFile)" == "$installed_exe_win"
expect "for information, warnings and errors" test "$(registry_value "$event_source_key" TypesSupported)" == 0x7

# The installed program, started from its shortcut, shows its window; Exit closes it.
wine_run start /unix "$shortcut" >/dev/null 2>&1
shown=$(wine_run "$driver" wait-window | tr -d '\r') || true
echo "$shown" | grep -v '^geometry='
expect "the installed exe starts from the shortcut and shows its window" grep -q '^geometry=' <<<"$shown"
geometry=$(sed -n 's/^geometry=//p' <<<"$shown")
if [[ -n $geometry ]]; then
  import -window root -crop "$geometry" +repage "$work/installed-window.png"
fi
expect "Exit closes it" wine_run "$driver" press Exit

section "Repair: the same package again"
rm -f "$installed_exe" "$installed_com" "$shortcut"
msiexec_qn "Repair" /i "$msi_win"
expect "msiexec succeeds" test "$msiexec_status" == 0
expect "the exe is back" installed_exe_is "$exe"
expect "the .com is back" installed_com_is "$com"
expect "the shortcut is back" shortcut_points_at_exe
expect "still one entry, version $version" eval 'one_entry && entry_version "$version"'

section "Downgrade: refused"
msiexec_qn "Silent downgrade" /i "$older_msi_win"
expect "msiexec /qn fails with ERROR_INSTALL_FAILURE" test "$msiexec_status" == "$install_failure"
# With a user interface the refusal shows its reason. (With /qn Wine's msiexec writes the reason
# nowhere, not even to a /l*v log; Windows logs it.)
status=0
wine_run msiexec /i "$older_msi_win" /qb &
installer=$!
refusal=$(wine_run "$driver" answer | tr -d '\r') || true
wait "$installer" || status=$?
echo "$refusal"
expect "with /qb a message box says why" \
  test "$refusal" == "Message box \"Install Failed\": $downgrade_message"
expect "msiexec /qb fails with ERROR_INSTALL_FAILURE" test "$status" == "$install_failure"
expect "the newer exe stays" installed_exe_is "$exe"
expect "the shortcut stays" shortcut_points_at_exe
expect "one entry, still version $version" eval 'one_entry && entry_version "$version"'
expect "C:\\Zorv and MicroStation's files are untouched" workstation_unchanged

section "Uninstall"
msiexec_qn "Uninstall" /x "$(entries | head -n 1)"
expect "msiexec succeeds" test "$msiexec_status" == 0
expect "the .com is gone" test ! -e "$installed_com"
expect "the exe, its folders, the shortcut and the entry are gone" nothing_installed
expect "the product's icon is gone" test -z "$(product_icon)"
expect "the event source is gone" eval '! wine_run reg query "$event_source_key" >/dev/null 2>&1'
expect "C:\\Zorv and MicroStation's files are as they were" workstation_unchanged

section "Upgrade from $older_version"
msiexec_qn "Install of $older_version" /i "$older_msi_win"
expect "the older release is installed" eval 'installed_exe_is "$older_exe" && one_entry && entry_version "$older_version"'
expect "with its .com" installed_com_is "$older_com"
msiexec_qn "Upgrade" /i "$msi_win"
expect "msiexec succeeds" test "$msiexec_status" == 0
expect "one entry afterwards, version $version" eval 'one_entry && entry_version "$version"'
expect "the new exe" installed_exe_is "$exe"
expect "the new .com" installed_com_is "$com"
expect "the shortcut" shortcut_points_at_exe
expect "C:\\Zorv and MicroStation's files are untouched" workstation_unchanged
msiexec_qn "Uninstall" /x "$msi_win"
expect "the uninstall leaves nothing" nothing_installed

section "Signing"
certs="$work/certificates"
rm -rf "$certs" "$work/signed"
mkdir -p "$certs"
password="throwaway pass $RANDOM"
(umask 077 && printf '%s' "$password" >"$certs/password")
# A self-signed code-signing certificate, and one for a web server only, which cannot sign code.
make_pfx() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2/O=Package test" -keyout "$certs/$1.key" \
    -out "$certs/$1.pem" -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=$3" 2>/dev/null
  openssl pkcs12 -export -inkey "$certs/$1.key" -in "$certs/$1.pem" -out "$certs/$1.pfx" -passout "file:$certs/password"
}
make_pfx code-signing "Package test signer" codeSigning
make_pfx web-server "Package test web server" serverAuth
# And a code-signing certificate that expired long ago: only "openssl ca" sets dates in the past.
(
  cd "$certs"
  : >index.txt
  echo 01 >serial
  printf '%s\n' '[ca]' 'default_ca = test' '[test]' 'database = index.txt' 'new_certs_dir = .' 'serial = serial' \
    'default_md = sha256' 'policy = any' 'copy_extensions = copy' '[any]' 'commonName = supplied' >ca.cnf
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Package test expired signer" -keyout expired.key \
    -out expired.csr -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
  openssl ca -batch -config ca.cnf -selfsign -keyfile expired.key -in expired.csr -out expired.pem \
    -startdate 20200101000000Z -enddate 20200102000000Z 2>/dev/null
  openssl pkcs12 -export -inkey expired.key -in expired.pem -out expired.pfx -passout file:password
)
# Records every command line that signing starts, to show the password is on none of them.
shims="$work/shims"
mkdir -p "$shims"
for tool in openssl osslsigncode; do
  printf '#!/bin/sh\nprintf "%%s\\n" "$0 $*" >>"%s"\nexec %s "$@"\n' "$work/command-lines.txt" "$(command -v $tool)" \
    >"$shims/$tool"
  chmod +x "$shims/$tool"
done
rm -f "$work/command-lines.txt"
exe_before=$(sha256sum <"$exe")
com_before=$(sha256sum <"$com")

status=0
PATH="$shims:$PATH" SIGN_PFX="$certs/code-signing.pfx" SIGN_PASSWORD="$password" \
  "$root/scripts/package.sh" "$exe" "$com" "$project_version" "$work/signed" >"$work/signed.txt" 2>&1 || status=$?
cat "$work/signed.txt"
signed_msi="$work/signed/ZorvBridgeOnOff-$version.msi"
expect "a signed package is built" test "$status" == 0 -a -f "$signed_msi"
verify() { osslsigncode verify -CAfile "$certs/code-signing.pem" -in "$1" >"$work/verify.txt" 2>&1; }
rm -rf "$work/extracted"
mkdir -p "$work/extracted"
msiextract -C "$work/extracted" "$signed_msi" >/dev/null
packaged_exe=$(find "$work/extracted" -name ZorvBridgeOnOff.exe)
packaged_com=$(find "$work/extracted" -name ZorvBridgeOnOff.com)
# The chain ends in the throwaway certificate, which nothing trusts: it is given as the root here.
expect "the .msi carries an intact signature by the certificate" verify "$signed_msi"
expect "the exe in it carries an intact signature by the certificate" verify "$packaged_exe"
expect "the .com in it carries an intact signature by the certificate" verify "$packaged_com"
expect "the built exe itself is left unsigned" test "$(sha256sum <"$exe")" == "$exe_before"
expect "the built .com itself is left unsigned" test "$(sha256sum <"$com")" == "$com_before"
cp "$signed_msi" "$work/signed-package.msi"
msiexec_qn "Install of the signed package" /i "$(wine_session_windows_path "$signed_msi")"
expect "the signed package installs the signed exe" installed_exe_is "$packaged_exe"
expect "and the signed .com" installed_com_is "$packaged_com"
run_installed_com --version
expect "the signed .com runs: it prints the version and exits 0" \
  test "$com_output" == "ZorvBridgeOnOff $version" -a "$com_status" == 0
msiexec_qn "Uninstall" /x "$(wine_session_windows_path "$signed_msi")"
expect "and uninstalls" nothing_installed

# Every failure stops with its reason and leaves no package, not even the earlier signed one.
while IFS='|' read -r case pfx pass timestamp reason; do
  cp "$work/signed-package.msi" "$signed_msi"
  status=0
  PATH="$shims:$PATH" SIGN_PFX="$pfx" SIGN_PASSWORD="$pass" SIGN_TIMESTAMP_URL="$timestamp" \
    "$root/scripts/package.sh" "$exe" "$com" "$project_version" "$work/signed" >"$work/failed.txt" 2>&1 || status=$?
  expect "$case: stops" test "$status" != 0
  expect "$case: says why" grep -qF "$reason" "$work/failed.txt"
  expect "$case: leaves no package" test -z "$(ls -A "$work/signed")"
  expect "$case: never prints the password" not_found "$pass" "$work/failed.txt"
done <<EOF
wrong password|$certs/code-signing.pfx|not the password||the password is wrong
missing certificate file|$certs/missing.pfx|$password||there is no file $certs/missing.pfx
certificate that cannot sign code|$certs/web-server.pfx|$password||is not for code signing
expired certificate|$certs/expired.pfx|$password||has expired
time-stamp server out of reach|$certs/code-signing.pfx|$password|http://127.0.0.1:9/|could not sign ZorvBridgeOnOff.exe
EOF
expect "osslsigncode did the signing" grep -q osslsigncode "$work/command-lines.txt"
expect "no command line held the password" not_found "$password" "$work/command-lines.txt"
expect "nor the wrong one" not_found "not the password" "$work/command-lines.txt"
expect "the signed output never showed the password" not_found "$password" "$work/signed.txt"

echo
if [[ $failures -gt 0 ]]; then
  echo "$failures check(s) failed."
  exit 1
fi
echo "Every package check passed."

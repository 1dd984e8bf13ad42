#!/usr/bin/env bash
# make lint: the program, its tests and its bench through a second compiler and static analysis.
# In order: the clang build (-Werror), clang-tidy (.clang-tidy), cppcheck, clang-format. Each
# tool's findings go to build/clang/lint/<tool>.log; one summary line per tool; any finding fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build/clang
logs=$build/lint
jobs=2 # the machines are shared: keep it modest

failed=0
summary=()
failed_logs=()

# The findings in a tool's log: lines naming a file, a line, a column and a severity.
findings() {
  grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error|style|performance|portability)' "$1" | sort -u
}
count_findings() {
  findings "$1" | wc -l
}

# Records one tool's result: its name, its finding count, its exit status, its seconds.
report() {
  local tool=$1 findings=$2 status=$3 seconds=$4 verdict=clean
  if [[ $findings -ne 0 || $status -ne 0 ]]; then
    verdict="FAILED (exit $status), see $logs/$tool.log"
    failed=1
    failed_logs+=("$logs/$tool.log")
  fi
  summary+=("$(printf '%-13s %3d findings  %4ds  %s' "$tool" "$findings" "$seconds" "$verdict")")
}

cmake --preset clang >/dev/null || exit 1
mkdir -p "$logs"

# 1. clang and lld build everything -Werror; GCC's build in make test is -Werror too.
start=$SECONDS
cmake --build --preset clang >"$logs/clang-build.log" 2>&1
status=$?
report clang-build "$(count_findings "$logs/clang-build.log")" $status $((SECONDS - start))

# Our own translation units, each once (a source linked into several programs is listed for each).
mapfile -t sources < <(python3 - "$build/compile_commands.json" "$root/" <<'EOF'
import json, sys
entries = json.load(open(sys.argv[1]))
print("\n".join(sorted({e["file"] for e in entries if e["file"].startswith(sys.argv[2])})))
EOF
)

# 2. clang-tidy. A file whose preprocessed text, compile command and checks are unchanged since
# it last passed is not checked again: the result could not differ, and the checks take seconds
# per file.
start=$SECONDS
stamps=$build/lint/tidy-passed
mkdir -p "$stamps"
tidy_one() {
  local source=$1 key
  key=$( (clang-tidy --version; clang-tidy -p "$build" --dump-config "$source"
          python3 - "$build/compile_commands.json" "$source" <<'EOF'
import json, shlex, subprocess, sys
entry = next(e for e in json.load(open(sys.argv[1])) if e["file"] == sys.argv[2])
print(entry["command"], flush=True)
args, kept = shlex.split(entry["command"]), []
while args:
    arg = args.pop(0)
    if arg in ("-o", "-MF", "-MT", "-MQ"):
        args.pop(0)  # the object and dependency files are not the preprocessor's to write
    elif arg not in ("-MD", "-MMD"):
        kept.append("-E" if arg == "-c" else arg)
sys.exit(subprocess.call(kept, cwd=entry["directory"]))
EOF
        ) 2>&1 | sha256sum | cut -c1-64)
  [[ -e "$stamps/$key" ]] && return 0
  clang-tidy -p "$build" --quiet "$source" >"$stamps/$key.log" 2>&1
  local status=$?
  cat "$stamps/$key.log"
  if [[ $status -eq 0 ]]; then mv "$stamps/$key.log" "$stamps/$key"; else rm -f "$stamps/$key.log"; return 1; fi
}
export -f tidy_one
export build stamps
printf '%s\n' "${sources[@]}" | xargs -P $jobs -I{} bash -c 'tidy_one "$1"' _ {} >"$logs/clang-tidy.log" 2>&1
status=$?
report clang-tidy "$(count_findings "$logs/clang-tidy.log")" $status $((SECONDS - start))

# 3. cppcheck on the same translation units, with the build's own defines and include folders;
# GoogleTest's own sources, in the same compile database, are not ours to change.
# Suppressed everywhere: useStlAlgorithm, which asks for an algorithm in place of every short loop
# that counts, copies or searches; our loops read plainer, and clang-tidy's
# readability-use-anyofallof still catches the clear any_of/all_of cases.
start=$SECONDS
mkdir -p "$build/cppcheck"
googletest=$(sed -n 's/^ZORV_GOOGLETEST_SOURCE:PATH=//p' "$build/CMakeCache.txt")
cppcheck --project="$build/compile_commands.json" -i"$googletest" --cppcheck-build-dir="$build/cppcheck" \
  --enable=warning,style,performance,portability --library=windows --std=c++17 --inline-suppr \
  --suppress=useStlAlgorithm --error-exitcode=1 --quiet -j $jobs \
  --template='{file}:{line}:{column}: {severity}: {message} [{id}]' >"$logs/cppcheck.log" 2>&1
status=$?
report cppcheck "$(count_findings "$logs/cppcheck.log")" $status $((SECONDS - start))

# 4. clang-format: every tracked C++ file already in the layout of .clang-format.
start=$SECONDS
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror >"$logs/clang-format.log" 2>&1
status=$?
report clang-format "$(count_findings "$logs/clang-format.log")" $status $((SECONDS - start))

printf '%s\n' "${summary[@]}"
if [[ $failed -ne 0 ]]; then
  for log in "${failed_logs[@]}"; do
    echo "--- $log"
    findings "$log" | head -n 100
  done
  echo "lint: failed; each tool's whole output is in $logs/"
  exit 1
fi
echo "lint: clean"

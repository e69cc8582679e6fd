# Checks for the tests of the tarnock command; source it, then call finish.
failures=0

check() { # check NAME EXPECTED_STATUS EXPECTED_OUTPUT -- COMMAND... (stdout and stderr)
    local name=$1 status=$2 expected=$3
    shift 4
    local out rc
    out=$("$@" 2>&1)
    rc=$?
    if [ "$rc" != "$status" ] || [ "$out" != "$expected" ]; then
        echo "FAIL $name: status $rc (want $status)"
        diff <(printf '%s\n' "$expected") <(printf '%s\n' "$out")
        failures=$((failures + 1))
    fi
}

check_line() { # check_line NAME PATTERN -- COMMAND...: status 0 and a line matching PATTERN
    local name=$1 pattern=$2
    shift 3
    local out
    if ! out=$("$@" 2>&1) || ! grep -qE "$pattern" <<<"$out"; then
        echo "FAIL $name: no line matching '$pattern' in:"
        echo "$out"
        failures=$((failures + 1))
    fi
}

finish() { # the summary line and the exit status
    echo "$(basename "$(dirname "$0")") command checks: $failures failed"
    exit $((failures != 0))
}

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

# An error in the command line: status 2, its line, then the line that points
# to --help.
check_usage() { # check_usage NAME MESSAGE -- COMMAND...
    local name=$1 message=$2
    shift 2
    check "$name" 2 "$message"$'\n'"Run with --help for more information." "$@"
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

# A command whose stdout must equal a file byte for byte, with status 0 and
# nothing on stderr.
same_bytes() { # same_bytes NAME EXPECTED_FILE -- COMMAND...
    local name=$1 want=$2 err
    shift 3
    err=$(mktemp)
    if ! "$@" 2>"$err" | cmp - "$want" || [ -s "$err" ]; then
        echo "FAIL $name"
        cat "$err"
        failures=$((failures + 1))
    fi
    rm -f "$err"
}

finish() { # the summary line and the exit status
    echo "$(basename "$(dirname "$0")") command checks: $failures failed"
    exit $((failures != 0))
}

#!/bin/bash
# Keeps everything qarn3-records gives and writes for a set of imports into a fresh SQLite
# records file in OUT, so that two builds can be compared with diff -r (byte for byte):
#   bench/record-records.sh QARN3_RECORDS MAKE_WAVES OUT
# The curve library (records/curves/sample.csv of this tree) and the demonstration waveforms
# (made by the qarn3-analyze of the same build, or QARN3_ANALYZE) and 12 make_waves files
# (seed 11) are imported on three sites, four breakers and every pole, with typed bands, curve
# bands and must-not-trip points; then the exports (CSV and JSON Lines under several filters),
# reports (pdftotext -layout and pdfinfo), waveforms, schema, a sync to a second file, --help,
# the file's schema and its table rows as sqlite3 reads them, and every wrong command line the
# test suite tries. Each run's output, standard error and exit status are kept as
# OUT/NAME.out, .err and .status.
# The tool runs in a private work folder with relative names, under TZ=UTC and C.UTF-8 with
# nothing else from the environment; the waveform files' times (the shots' times) are fixed.
# Two things still differ from run to run, and are masked in OUT's text files at the end
# (bench/records-common.sh): the times a record was made or a report written (the clock) and
# the records' ids (random UUIDs), written as what each record is.
set -euo pipefail
export LC_ALL=C # the script's own sorting and matching; the tool gets its locale by run
usage="usage: bench/record-records.sh QARN3_RECORDS MAKE_WAVES OUT"
records=$(realpath "${1:?$usage}")
make_waves=$(realpath "${2:?$usage}")
out=${3:?$usage}
tree=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$(dirname "$records")/.." && pwd)
analyze=${QARN3_ANALYZE:-$(find "$build" -maxdepth 2 -name qarn3-analyze -type f | head -n 1)}
[ -x "$analyze" ] || { echo "no qarn3-analyze in $build: set QARN3_ANALYZE" >&2; exit 2; }
for tool in sqlite3 pdftotext pdfinfo; do
    command -v "$tool" > /dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 2; }
done
# shellcheck source=bench/records-common.sh
. "$tree/bench/records-common.sh"
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")
work=$(mktemp -d /tmp/qarn3-records-XXXXXX)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
mkdir -m 700 data runtime
day0=$(date -u +%F)

# One run of the tool: NAME, then the arguments. Output, errors and status go to OUT/NAME.*.
# Only what the tool needs comes from the environment: no PG* variable, no display.
run_in() {
    local locale=$1 name=$2
    shift 2
    local status=0
    env -i PATH=/usr/bin:/bin HOME="$work" TZ=UTC LANG="$locale" LC_ALL="$locale" \
        QARN3_DATA_DIR="$work/data" XDG_RUNTIME_DIR="$work/runtime" \
        setsid -w "$records" "$@" < /dev/null > "$out/$name.out" 2> "$out/$name.err" ||
        status=$?
    echo "$status" > "$out/$name.status"
}
run() { run_in C.UTF-8 "$@"; }
# The first field of a CSV export's rows (its shot ids), given the run's name.
ids() { tail -n +2 "$out/$1.out" | cut -d, -f1; }
# A waveform file's time, which the import takes as its shots' time.
stamp() { touch -d "$1" "$2"; }

# --- The inputs --------------------------------------------------------------------------
mkdir demo waves
"$analyze" --make-demo demo > /dev/null
stamp "2001-02-03 04:05:06.250" demo/QARN3Pulse.owf
stamp "2001-02-03 05:06:07.500" demo/QARN3Long.owf
"$make_waves" waves 12 11 > /dev/null
i=0
for f in waves/*.owf; do
    i=$((i + 1))
    stamp "2001-03-0$((1 + i % 4)) 10:$((10 + i)):00.125" "$f"
done
cp "$tree/records/curves/sample.csv" curves.csv
# Each import reads files of its own: shots of one time, file name and pulse would be listed
# in the order of their (random) ids.
copy() { # SOURCE NAME TIME: demo/SOURCE copied to NAME, of that time
    mkdir -p "$(dirname "$2")"
    cp "demo/$1" "$2"
    stamp "$3" "$2"
}
copy QARN3Pulse.owf poleA/T.owf "2001-02-04 01:00:01"
copy QARN3Pulse.owf poleB/T.owf "2001-02-04 01:00:02"
copy QARN3Pulse.owf poleC/T.owf "2001-02-04 01:00:03"
copy QARN3Pulse.owf in/q7-st.owf "2001-02-05 08:00:00.001"
copy QARN3Long.owf in/q7-inst.owf "2001-02-05 08:10:00.002"
copy QARN3Long.owf in/f2.owf "2001-02-06 09:00:00"
copy QARN3Pulse.owf in/quoted.owf "2001-02-06 09:30:00"
copy QARN3Pulse.owf pg/typed.owf "2001-02-07 10:00:00"
copy QARN3Pulse.owf pg/q7-st.owf "2001-02-07 10:10:00"
copy QARN3Long.owf pg/f2.owf "2001-02-07 10:20:00"
db=records.db

# --- Imports -----------------------------------------------------------------------------
run help --help
run curves-import --db "$db" curves import curves.csv
run curves-import-again --db "$db" curves import curves.csv
run curves-list --db "$db" curves list
# shellcheck disable=SC2054 # a band is MIN,MAX
north=(--site "North Plant" --breaker Q1 --rating 400 --kind long-time --multiple 3
    --band 0.1,0.5 --operator Ann --location "Bay 4" --maker Maker --model M-400
    --serial SN-1 --settings "LT 1.0, ST 4")
for pole in A B C; do
    latest=()
    [ "$pole" = A ] || latest=(--session latest)
    run "import-north-$pole" --db "$db" import "${latest[@]}" "${north[@]}" --pole "$pole" \
        "pole$pole"
done
run import-curve-st --db "$db" import --site "North Plant" --breaker Q7 --rating 100 \
    --pole A --kind short-time --multiple 3 --curve "Generic Sample-LSIG" in/q7-st.owf
run import-curve-inst --db "$db" import --session latest --site "North Plant" --breaker Q7 \
    --rating 100 --pole B --kind instantaneous --multiple 12 --curve "Generic Sample-LSIG" \
    --tolerance 25 in/q7-inst.owf
run import-must-not-trip --db "$db" import --site "South Yard" --breaker F2 --rating 63 \
    --pole N --kind ground-fault --multiple 0.5 --must-not-trip 1.5 --condition as-left \
    --notes "after the repair" in/f2.owf
run import-waves --db "$db" import --site "South Yard" --breaker F3 --rating 250 --pole C \
    --kind other --multiple 2 --band 0.05,0.3 -j 2 waves
run import-quoted --db "$db" import --site "Plant \"A\", north" --breaker "Q1" --rating 400 \
    --pole B --kind short-time --multiple 0.8 --band 0.05,0.2 --operator "Ann" \
    --range 3 --max-on 0.5 in/quoted.owf
# Into the data folder's QARN3.db, named by no --db.
run import-default import --site S --breaker B --rating 400 --pole A --kind long-time \
    --multiple 3 --band 0.1,0.5 demo/QARN3Pulse.owf
run export-default export

# --- Exports, reports, waveforms -----------------------------------------------------------
run export-csv --db "$db" export
run export-csv-explicit --db "$db" export --format csv
run export-jsonl --db "$db" export --format jsonl
run export-site --db "$db" export --site "South Yard"
run export-site-jsonl --db "$db" export --format jsonl --site "Plant \"A\", north"
run export-since --db "$db" export --since 2001-03-02
run export-until --db "$db" export --format jsonl --until 2001-02-03
run export-since-until --db "$db" export --since 2001-02-04T01:00:02Z --until 2001-03-02
run export-pass --db "$db" export --verdict pass
run export-fail --db "$db" export --format jsonl --verdict FAIL
run export-fail-kinds --db "$db" export --verdict FAIL-FAST,FAIL-SLOW,NO-TRIP
run export-no-band --db "$db" export --verdict NO-BAND,CHECK
run export-filters --db "$db" export --site "North Plant" --since 2001-02-04 --verdict pass,fail
run export-file --db "$db" export --format jsonl -o exported.jsonl
cp exported.jsonl "$out/export-file.jsonl"

report() { # NAME LOCALE ARGS... (the records of $db, or of REPORT_DB)
    local name=$1 locale=$2
    shift 2
    run_in "$locale" "$name" --db "${REPORT_DB:-$db}" report "$@" -o "$name.pdf"
    if [ -f "$name.pdf" ]; then
        # Laid out, runs of blanks as one: the glyphs of the random ids printed on the page
        # differ in width and move the columns beside them.
        pdftotext -layout "$name.pdf" - | sed -E 's/[[:blank:]]+/ /g' > "$out/$name.txt"
        # The file's own dates are the clock's.
        # The file's own dates are the clock's, and its size follows the times' and the
        # ids' texts as its streams compress them.
        pdfinfo "$name.pdf" | grep -v -E '^(CreationDate|ModDate|File size):' > "$out/$name.info"
    fi
}
session_of() { # SITE BREAKER: the id of the breaker's newest session
    sql "$db" "SELECT e.id FROM session e JOIN breaker b ON b.id = e.breaker_id JOIN site s
        ON s.id = b.site_id WHERE s.name = '$1' AND b.designation = '$2'
        ORDER BY e.started_at DESC LIMIT 1"
}
report report-latest C.UTF-8 --session latest
report report-three-poles C.UTF-8 --session "$(session_of "North Plant" Q1)"
report report-curves-letter C.UTF-8 --session "$(session_of "North Plant" Q7)" --page letter
report report-comma de_DE.UTF-8 --session "$(session_of "North Plant" Q7)"
report report-must-not-trip C.UTF-8 --session "$(session_of "South Yard" F2)" --page a4
report report-waves C.UTF-8 --session "$(session_of "South Yard" F3)"

n=0
for id in $(ids export-csv | sed -n '1p;5p;13p;$p'); do
    n=$((n + 1))
    run "waveform-$n" --db "$db" waveform "$id" -o "waveform-$n.owf"
    cp "waveform-$n.owf" "$out/waveform-$n.owf"
done

# --- Schema and a sync to a second file ----------------------------------------------------
run schema --db "$db" schema
run schema-new --db fresh.db schema
run sync --db "$db" sync --to shared.db
run sync-again --db "$db" sync --to shared.db
run export-shared --db shared.db export
run sync-site --db laptop.db sync --to shared.db --site "South Yard"
run export-laptop --db laptop.db export
# The curves imported again on both sides (a conflict each), and a shot deleted there.
run curves-import-laptop --db "$db" curves import curves.csv
run curves-import-shared --db shared.db curves import curves.csv
sql shared.db "DELETE FROM shot WHERE source = 'poleC/T.owf' AND pulse = 2"
run sync-conflicts --db "$db" sync --to shared.db
run sync-resend --db "$db" sync --to shared.db --resend

# --- What the file is ----------------------------------------------------------------------
records_dump "$db" "$out/records"
records_dump shared.db "$out/shared"
records_dump laptop.db "$out/laptop"
records_dump fresh.db "$out/fresh"
records_dump data/QARN3.db "$out/default"
find . -name '*.db*' -printf '%P %m\n' | sort > "$out/modes.txt"

# --- Wrong command lines -------------------------------------------------------------------
# The refused imports of the tool's tests, each into a file of its own holding one import
# of the long test before.
cp "$db" w.db # the file of the refusals that name one
# shellcheck disable=SC2054 # a band is MIN,MAX
base=(import --site S --breaker B --rating 400 --pole A --kind long-time --multiple 3
    --band 0.1,0.5)
wrong=0
refused() { # NAME CHANGES... -- ARGS: an import of demo/QARN3Pulse.owf with ARGS
    local name=$1
    shift
    wrong=$((wrong + 1))
    local file="w$wrong.db"
    env -i PATH=/usr/bin:/bin HOME="$work" TZ=UTC LC_ALL=C.UTF-8 QARN3_DATA_DIR="$work/data" \
        "$records" --db "$file" "${base[@]}" demo/QARN3Long.owf > /dev/null
    run "$name" --db "$file" "$@"
    echo "shots $(sql "$file" 'SELECT count(*) FROM shot')" >> "$out/$name.status"
}
with() { # OPTION VALUE: the base import with OPTION's value changed
    local a=("${base[@]}") i
    for i in "${!a[@]}"; do [ "${a[$i]}" = "$1" ] && a[i + 1]=$2; done
    printf '%s\n' "${a[@]}"
}
mapfile -t a < <(with --rating 4OO)
refused wrong-rating-not-a-number "${a[@]}" demo/QARN3Pulse.owf
mapfile -t a < <(with --rating 0)
refused wrong-rating-zero "${a[@]}" demo/QARN3Pulse.owf
mapfile -t a < <(with --rating 630)
refused wrong-rating-of-the-records-differs "${a[@]}" demo/QARN3Pulse.owf
mapfile -t a < <(with --site " ")
refused wrong-site-empty "${a[@]}" demo/QARN3Pulse.owf
mapfile -t a < <(with --band 0.5,0.1)
refused wrong-band-reversed "${a[@]}" demo/QARN3Pulse.owf
mapfile -t a < <(with --band -0.1,0.5)
refused wrong-band-negative "${a[@]}" demo/QARN3Pulse.owf
mapfile -t a < <(with --pole D)
refused wrong-unknown-pole "${a[@]}" demo/QARN3Pulse.owf
refused wrong-rating-missing import --site S --breaker B --pole A --kind long-time \
    --multiple 3 --band 0.1,0.5 demo/QARN3Pulse.owf
refused wrong-unknown-command frob --site S demo/QARN3Pulse.owf
refused wrong-missing-file-others-stored "${base[@]}" demo/QARN3Pulse.owf missing.owf
cp demo/QARN3Pulse.owf big.owf
truncate -s 400000000 big.owf # sparse: refused by its size, never read
refused wrong-file-larger-than-the-format "${base[@]}" big.owf
rm big.owf
refused wrong-unknown-verdict export --verdict MAYBE
refused wrong-no-such-shot waveform 6d7c3b8e-0000-4000-8000-000000000001 -o w.owf
run wrong-no-command
run wrong-no-database --db none.db export
cp "$db" older.db
sql older.db "PRAGMA user_version = 2"
chmod 444 older.db
run wrong-schema-of-a-read-only-older-file --db older.db schema
head -c 5000 /dev/zero | tr '\0' z > damaged.db
run wrong-export-of-a-damaged-database --db damaged.db export
run wrong-import-no-band --db w.db import --site S --breaker B --rating 400 --pole A \
    --kind long-time --multiple 3 demo/QARN3Pulse.owf
run wrong-import-two-bands --db w.db import --site S --breaker B --rating 400 --pole A \
    --kind long-time --multiple 3 --band 0.1,0.5 --must-not-trip 2 demo/QARN3Pulse.owf
run wrong-unknown-kind --db w.db import --site S --breaker B --rating 400 --pole A \
    --kind sideways --multiple 3 --band 0.1,0.5 demo/QARN3Pulse.owf
run wrong-missing-value --db w.db import --site
run wrong-unknown-option --db w.db export --frobnicate
run wrong-export-bad-format --db w.db export --format xml
run wrong-export-bad-date --db w.db export --since yesterday
run wrong-report-no-session --db w.db report -o r.pdf
run wrong-report-no-output --db w.db report --session latest
run wrong-report-bad-page --db w.db report --session latest -o r.pdf --page a3
run wrong-report-empty-database --db fresh.db report --session latest -o r.pdf
run wrong-waveform-no-output --db w.db waveform 6d7c3b8e-0000-4000-8000-000000000001
run wrong-sync-no-target --db w.db sync
run wrong-curves-no-command --db w.db curves
run wrong-curves-missing-file --db w.db curves import none.csv

# The sessions of the chosen-session refusals: S/B, S/B2 and T/B, by Ann.
for sb in S/B S/B2 T/B; do
    env -i PATH=/usr/bin:/bin HOME="$work" TZ=UTC LC_ALL=C.UTF-8 QARN3_DATA_DIR="$work/data" \
        "$records" --db sessions.db import --site "${sb%/*}" --breaker "${sb#*/}" \
        --rating 400 --pole A --kind long-time --multiple 3 --band 0.1,0.5 --operator Ann \
        demo/QARN3Long.owf > /dev/null
done
sid() { sql sessions.db "SELECT e.id FROM session e JOIN breaker b ON b.id = e.breaker_id
    JOIN site s ON s.id = b.site_id WHERE s.name = '${1%/*}' AND b.designation = '${1#*/}'"; }
chosen() { # NAME SESSION OPTIONS...: the options after the command, the file added
    local name=$1 session=$2
    shift 2
    run "$name" --db sessions.db import --session "$session" "$@" demo/QARN3Pulse.owf
    echo "rows $(sql sessions.db 'SELECT (SELECT count(*) FROM session) || " " ||
        (SELECT count(*) FROM test_point) || " " || (SELECT count(*) FROM shot)')" \
        >> "$out/$name.status"
}
chosen wrong-session-none 6d7c3b8e-0000-4000-8000-000000000000 "${base[@]:1}"
chosen wrong-session-of-another-breaker "$(sid S/B2)" "${base[@]:1}"
chosen wrong-session-of-another-site "$(sid T/B)" "${base[@]:1}"
chosen wrong-session-condition-differs latest "${base[@]:1}" --condition as-left
chosen wrong-session-condition-differs-named "$(sid S/B)" "${base[@]:1}" --condition other
chosen wrong-session-operator-differs latest "${base[@]:1}" --operator Bob
mapfile -t a < <(with --rating 630)
chosen wrong-session-rating-differs latest "${a[@]:1}"

# A database through a link in a sticky folder: the user's own, and another user's (where
# the link can be given away: as root).
mkdir -m 1777 shared
ln -s ../own.db shared/own.db
run link-own --db shared/own.db "${base[@]}" demo/QARN3Pulse.owf
ln -s ../other.db shared/other.db
if chown -h 4242:4242 shared/other.db 2> /dev/null; then
    run wrong-link-of-another-user --db shared/other.db "${base[@]}" demo/QARN3Pulse.owf
    [ -e other.db ] && echo "other.db made" >> "$out/wrong-link-of-another-user.status"
fi

# Names with a line break and a terminal's escape in them, and names that are not UTF-8.
odd=$'a\nB\x1b[2J.owf'
cp demo/QARN3Pulse.owf "$odd"
stamp "2001-02-05 00:00:00" "$odd"
run wrong-controls-shot-line --db controls.db "${base[@]}" "$odd"
run wrong-controls-missing-file --db controls.db "${base[@]}" "$odd.missing"
run wrong-controls-output-not-written --db controls.db export -o "$odd/x.csv"
run wrong-controls-unknown-command --db controls.db "$odd"
mkdir bytes
cp demo/QARN3Pulse.owf $'bytes/bad\xff.owf'
touch -d "2026-05-01 12:00:00.250" $'bytes/bad\xff.owf'
run names-not-utf8-file --db $'d\xff.db' "${base[@]}" $'bytes/bad\xff.owf'
run names-not-utf8-folder --db $'e\xff.db' "${base[@]}" bytes
find . -maxdepth 1 -name '*.db' -printf '%P\n' | sort | od -c > "$out/names-not-utf8-made.txt"

# The curve files the tests refuse, through the command.
curve() { # NAME TEXT: the file NAME.csv holding TEXT, imported
    printf '%s' "$2" > "$1.csv"
    run "wrong-curves-$1" --db curves.db curves import "$1.csv"
}
head=$'maker,model,kind,multiple,min_s,max_s\r\nG,T1,long-time,2,10,100\r\n'
curve bad-row $'G,T1,long-time,2,10,100\nG,T1,long-time,3,5,50\nG,T2,long-time,2,10,100\nG,T2,long-time,3,50,5\n'
curve empty $'# only a comment\n'
curve five-fields "$head"$'G,T1,long-time,3,10\n'
curve not-a-number "$head"$'G,T1,long-time,3x,5,50\n'
curve zero-time "$head"$'G,T1,long-time,3,0,50\n'
curve falling "$head"$'G,T1,long-time,1.5,5,50\n'
curve duplicate "$head"$'G,T1,long-time,2,5,50\n'
curve one-point "$head"$'G,T1,long-time,3,5,50\n\nG,T2,long-time,3,5,50\n'
curve kind-other $'G,T1,other,2,1,2\n'
curve empty-maker "$head"$' ,T1,long-time,3,5,50\n'
curve open-quote "$head"$'"G,T1,long-time,3,5,50\n'
curve other-header $'\xEF\xBB\xBFmodel,maker,kind,multiple,min,max\r\n'
curve latin1 "$head"$'G\xE9,T1,long-time,3,5,50\n'
curve escape "$head"$'G\x1b[2J,T1,long-time,3,5,50\n'
curve model-of-201 "$head"G,"$(head -c 201 /dev/zero | tr '\0' M)",$'long-time,3,5,50\n'
curve huge-multiple "$head"$'G,T1,long-time,1e308,5,50\n'
curve tiny-multiple $'G,T1,long-time,0.001,5,50\n'
curve longest-time "$head"$'G,T1,long-time,3,5,1e9\n'
curve shortest-time "$head"$'G,T1,long-time,3,1e-9,50\n'
{ printf '%s' "$head"; head -c 1048576 /dev/zero | tr '\0' G; printf ',T1,long-time,3,5,50\n'; } \
    > maker-of-a-megabyte.csv
run wrong-curves-maker-of-a-megabyte --db curves.db curves import maker-of-a-megabyte.csv
truncate -s 17M larger.csv
run wrong-curves-larger-than-the-limit --db curves.db curves import larger.csv
run curves-good --db curves.db curves import curves.csv
run wrong-curves-family-without-the-kind --db curves.db import --site S --breaker B \
    --rating 100 --pole A --kind other --multiple 3 --curve "Generic Sample-LSIG" \
    demo/QARN3Pulse.owf
run wrong-curves-no-such-curve --db curves.db import --site S --breaker B --rating 100 \
    --pole A --kind long-time --multiple 3 --curve "G T9" demo/QARN3Pulse.owf
printf 'G,T1,long-time,2,10,100\nG,T1,long-time,3,5,50\n' > lt.csv
run curves-long-time-only --db lt.db curves import lt.csv
run wrong-curves-no-curve-of-the-kind --db lt.db import --site S --breaker B --rating 100 \
    --pole A --kind short-time --multiple 3 --curve "G T1" demo/QARN3Pulse.owf

# Database URIs refused before anything is opened, and a server that cannot be reached.
u=0
for uri in "postgresql://tech:secret@host/qarn3" "postgresql://host/qarn3?password=secret" \
    "postgresql://host/qarn3?sslpassword=secret" "postgresql://host/qarn3?Password=secret%zz" \
    "postgresql://ann@127.0.0.1:1/qarn3?passwd=Secret77pw&sslmode=require" \
    "postgresql://host/qarn3?sslmode=require&secret77" "postgresql://host/qarn3?SSLMode=secret" \
    "postgresql://host/qarn3?pass%77d=secret" "postgresql://host/qarn3?port=secret" \
    "postgresql://host/" "postgresql://host:99999/qarn3" "postgresql://a,b/qarn3" \
    "postgresql://h/qarn3?sslmode=a;b" "postgresql://h/qar%zz" "mysql://h/qarn3"; do
    u=$((u + 1))
    run "wrong-uri-$u" --db "$uri" export
    run "wrong-uri-$u-sync" --db w.db sync --to "$uri"
done
run wrong-server-unreachable --db w.db sync --to \
    "postgresql://ann@/qarn3?host=$work/no-server&passfile=$work/none"
run wrong-server-unreachable-export --db \
    "postgresql://bob@/qarn3?host=$work/no-server&passfile=$work/none" export

# --- On a server ---------------------------------------------------------------------------
# The commands on a throwaway PostgreSQL server (scripts/pg-server.sh) and the refusals of the
# server's tests: a technician on an empty database, a wrong password in the password file,
# none found. Without a server, OUT/pg-skipped.txt says why.
pg=$work/pg-server
if "$tree/scripts/pg-server.sh" start "$pg" > "$work/pg-start.txt" 2>&1; then
    pg_host=$(sed -n 's/^PGHOST=//p' "$pg/env")
    pg_port=$(sed -n 's/^PGPORT=//p' "$pg/env")
    pg_admin=$(sed -n 's/^PGUSER=//p' "$pg/env")
    psql_as() { # DATABASE: statements from standard input, as the superuser
        env -i PATH=/usr/bin:/bin psql -X -q -v ON_ERROR_STOP=1 -h "$pg_host" -p "$pg_port" \
            -U "$pg_admin" -d "$1" > /dev/null
    }
    on() { echo "postgresql://$1@/$2?host=$pg_host&port=$pg_port${3:+&$3}"; }
    echo "CREATE DATABASE qarn3_cmp; CREATE DATABASE qarn3_empty;" | psql_as postgres
    server=$(on "$pg_admin" qarn3_cmp)
    run pg-schema --db "$server" schema
    run pg-curves-import --db "$server" curves import curves.csv
    run pg-curves-list --db "$server" curves list
    run pg-import-typed --db "$server" import "${north[@]}" --pole A pg/typed.owf
    run pg-import-curve --db "$server" import --site "North Plant" --breaker Q7 --rating 100 \
        --pole A --kind short-time --multiple 3 --curve "Generic Sample-LSIG" pg/q7-st.owf
    run pg-import-must-not-trip --db "$server" import --site "South Yard" --breaker F2 \
        --rating 63 --pole N --kind ground-fault --multiple 0.5 --must-not-trip 1.5 pg/f2.owf
    run pg-export --db "$server" export
    run pg-export-jsonl --db "$server" export --format jsonl --site "North Plant" --since 2001-01-01
    run pg-export-verdict --db "$server" export --verdict FAIL,NO-TRIP
    REPORT_DB=$server report pg-report C.UTF-8 --session latest
    run pg-waveform --db "$server" waveform "$(ids pg-export | head -n 1)" -o pg-waveform.owf
    cp pg-waveform.owf "$out/pg-waveform.owf"
    run pg-sync-laptop --db pg-laptop.db sync --to "$server" --site "North Plant"
    run pg-export-laptop --db pg-laptop.db export
    run pg-sync-back --db "$db" sync --to "$server"
    run pg-export-after-sync --db "$server" export --format jsonl
    roles=$tree/store/roles.sql
    [ -f "$roles" ] || roles=$tree/records/roles.sql
    psql_as qarn3_cmp < "$roles"
    echo "CREATE ROLE tech LOGIN PASSWORD 'pw' IN ROLE qarn3_technician;
        CREATE ROLE bob LOGIN PASSWORD 'pw';
        GRANT SELECT, INSERT, UPDATE ON ALL TABLES IN SCHEMA public TO bob;" | psql_as qarn3_cmp
    printf '*:*:*:tech:pw\n' > pgpass-tech
    printf '*:*:*:bob:wrong\n' > pgpass-wrong
    chmod 600 pgpass-tech pgpass-wrong
    run wrong-pg-technician-on-an-empty-database --db \
        "$(on tech qarn3_empty "passfile=$work/pgpass-tech")" export
    run wrong-pg-technician-schema --db "$(on tech qarn3_empty "passfile=$work/pgpass-tech")" schema
    run wrong-pg-wrong-password --db pg-laptop.db sync --to \
        "$(on bob qarn3_cmp "passfile=$work/pgpass-wrong")"
    run wrong-pg-no-password --db "$(on bob qarn3_cmp "passfile=$work/none")" export
    run wrong-pg-no-such-database --db "$(on "$pg_admin" qarn3_none)" export
    run pg-technician-export --db "$(on tech qarn3_cmp "passfile=$work/pgpass-tech")" export \
        --verdict PASS
    # Everything the server holds, received into a file (whose records name the ids).
    run pg-sync-all --db pg-all.db sync --to "$server" --site "North Plant" --site "South Yard" \
        --site "Plant \"A\", north"
    run pg-export-all --db pg-all.db export
    "$tree/scripts/pg-server.sh" stop "$pg" > /dev/null 2>&1 || true
    # The server's socket folder, also as a URI writes it.
    mapfile -d '' pg_texts < <(find "$out" -type f ! -name '*.owf' -print0)
    sed -i -e "s#$pg_host#PGHOST#g" -e "s#${pg_host//\//%2F}#PGHOST#g" "${pg_texts[@]}"
else
    tail -n 1 "$work/pg-start.txt" > "$out/pg-skipped.txt"
fi

# --- normalise -----------------------------------------------------------------------------
# The clock's times and the records' ids (see bench/records-common.sh).
records_normalise "$work" "$day0" "$out"
echo "records: $(find "$out" -type f | wc -l) files in $out"

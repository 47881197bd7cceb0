#!/usr/bin/env bash
# Installs what the project needs (Debian), builds, and runs the main job or the tests.
#   bash dev.sh run    install, build the release build and run the main job
#   bash dev.sh test   install, build with AddressSanitizer and UndefinedBehaviorSanitizer, run all tests
#   bash dev.sh bench  install, build the release benchmarks, run the conversion stages against the floor
#   bash dev.sh fuzz   install clang, build the libFuzzer programs, run each for FUZZ_SECONDS (default 120)
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ make libgtest-dev libbenchmark-dev libicu-dev zlib1g-dev libminizip-dev
          libmagickcore-6.q16-dev pkg-config libxml2-utils w3c-sgml-lib opensp sgml-data python3
          liblqr-1-0-dev libexpat1-dev libxml2-dev python3-pil unzip fonts-liberation libfreetype-dev
          python3-html5lib chromium)

# Only the fuzz job builds with clang.
FUZZ_PACKAGES=(clang)
# The peers the benchmarks measure the system against; nothing else links them.
BENCH_PACKAGES=(libgumbo-dev libgmime-3.0-dev)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

case "${1:-}" in
  run)
    install_packages
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTAVLO_TESTS=OFF
    cmake --build build -j"$JOBS"
    # The main job: each sample message rendered to HTML (its pictures and attachments as files of
    # out/NAME_files/) and converted to a MIME message file.
    mkdir -p out
    # A file a message's attachment hotspot names lies beside it as NAME-*.txt and goes in with --attach.
    for cd in samples/*.cd; do
      name=$(basename "$cd" .cd)
      attach=()
      for file in samples/"$name"-*.txt; do
        [ -e "$file" ] && attach+=(--attach "$file")
      done
      build/tools/tavlo html "$cd" -o "out/$name.html" "${attach[@]}"
      build/tools/tavlo mime "$cd" -o "out/$name.eml" --from "ana.mueller@example.com" \
        --to "team@example.com" --subject "Sample message: $name" "${attach[@]}"
      echo "$cd -> out/$name.html, out/$name.eml"
    done
    # Every picture and attachment of the picture pages is a file beside the page.
    for page in out/pictures.html out/gallery.html out/pasted.html; do
      astray=$(python3 tests/tools/check_links.py --page "$page" | awk -F'\t' '$1 == "link" && $4 != "file" && $4 != "web"')
      if [ -n "$astray" ]; then
        printf '%s: links that lead to no file beside the page:\n%s\n' "$page" "$astray" >&2
        exit 1
      fi
    done
    # Every picture of every sample page has a source: an empty one shows nothing.
    for cd in samples/*.cd; do
      page="out/$(basename "$cd" .cd).html"
      empty=$(python3 tests/tools/check_links.py --page "$page" | awk -F'\t' '$1 == "link" && $2 == "src" && $3 == ""')
      if [ -n "$empty" ]; then
        printf '%s: pictures without a source: %s\n' "$page" "$(printf '%s\n' "$empty" | wc -l)" >&2
        exit 1
      fi
    done
    # The HTML parser on the sample pages: one JSON line per token, and the repaired tree as XHTML.
    for page in samples/html/*.html; do
      name=$(basename "$page" .html)
      build/tools/tavlo parse "$page" --tokens --encoding latin1 -o "out/$name.tokens"
      build/tools/tavlo parse "$page" --encoding latin1 -o "out/$name.xhtml"
      echo "$page -> out/$name.tokens, out/$name.xhtml"
    done
    # The HTML import: each sample page, and the letter's MIME message, imported into a .CD file and
    # rendered again.
    import_and_render() {  # SOURCE NAME
      build/tools/tavlo import "$1" -o "out/$2.cd"
      build/tools/tavlo html "out/$2.cd" -o "out/$2.imported.html"
      echo "$1 -> out/$2.cd, out/$2.imported.html"
    }
    for page in samples/html/*.html; do
      import_and_render "$page" "$(basename "$page" .html)"
    done
    import_and_render out/letter.eml letter-eml
    # A received message as its sender wrote it: its page, and its import with the attachment written
    # beside the .CD file, rendered again with that attachment (taken from the folder beside it).
    build/tools/tavlo html samples/mail/received.eml -o out/received.html
    rm -rf out/received_attachments
    build/tools/tavlo import samples/mail/received.eml -o out/received.cd
    build/tools/tavlo html out/received.cd -o out/received.imported.html
    echo "samples/mail/received.eml -> out/received.html, out/received.cd, out/received_attachments/, out/received.imported.html"
    # The mail router with the add-in loaded: the samples deposited in the mail box and converted.
    build/tools/tavlo route samples/*.cd --from "ana.mueller@example.com" --to "team@example.com" \
      --subject "Routed sample" --ini samples/route.ini -o out/route
    # The link pass: the Notes links of links.cd become NDL files attached to the message, with labels.
    build/tools/tavlo route samples/links.cd --from "ana.mueller@example.com" --to "team@example.com" \
      --subject "Links" --ini samples/links.ini -o out/links
    echo "Open out/letter.html in a browser, or out/letter.eml in a mail program."
    ;;
  test)
    install_packages
    # The validator tests (onsgmls, xmllint) fail here when a validator is missing instead of skipping.
    export TAVLO_REQUIRE_VALIDATORS=1
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVLO_SANITIZE=ON
    cmake --build build-asan -j"$JOBS"
    # CTest counts the shards of the test programs; the last line adds up the cases they ran.
    rm -rf build-asan/tests/case-results
    status=0
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-asan --output-on-failure -j"$JOBS" || status=$?
    python3 tests/case_count.py build-asan/tests/case-results || status=1
    exit "$status"
    ;;
  bench)
    install_packages "${BENCH_PACKAGES[@]}"
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVLO_TESTS=OFF -DTAVLO_BENCH=ON
    cmake --build build-bench -j"$JOBS" --target tavlo_bench
    # The stages on bodies of 20 KB, 1 MB and 10 MB of records, and the HTML parser and the HTML import
    # over the system's pages and over one large page, the start of the command, the command on 10 MB
    # and received mail, and the growth sweep of the counts a sender controls; the full report stays in
    # the JSON file.
    # One pattern a group of benchmarks, joined into the filter.
    BENCH_FILTERS=(
      '^BM_(Floor|Load|Html|Mime|GMime)/'
      '^BM_(MemcpyFloor|TavloLexer|TavloParse|LibxmlHtmlReadMemory|GumboParse|TavloImport)$'
      '^BM_TavloParseAfterPages/'
      '^BM_(MemcpyPage|TavloParsePage|LibxmlPage|TavloImportPage)/'
      '^BM_(ImportStyle|ParseStyleTemplate)'
      '^BM_ImportTableCells/'
      '^BM_Staircase(Html|Mime)/'
      '^BM_Start(Help|True)/'
      '^BM_Command(Html|Mime)/kb:10240/'
      '^BM_ImportAttachments/'
      '^BM_Received(References|ReferencesImport|HtmlAttachments|Peak|HeaderBlock)/'
      '^BM_Received(TextParts|LongBody)/'
      '^BM_ReceivedPartsCommand/'
      '^BM_ReceivedPictureShown/'
      '^BM_RoutePictures/'
      '^BM_(Mime|Route)PicturePlaces/'
      '^BM_ReceivedPage(Write|Parse|Peak)/'
      '^BM_ReceivedSheet(Rules|Selectors|Peak|SelectorsPeak)/'
      '^BM_(Attachments|StoredPictures)(Html|Mime|Route)/'
      '^BM_ReceivedParagraph/'
      '^BM_Sweep/'
      '^BM_HighlightTextRun/'
      '^BM_WikiMatchingNames/'
      '^BM_Chunk(Floor|FirstRunText|EveryRunText|EveryRunRemove|EveryParagraphRemove|CallFirstRunText|CallEveryRunText)/'
      '^BM_Chunk(TableColumnParagraphText|TableColumnFont|LastTableAppendRow)/'
    )
    echo "Running the benchmarks (a few minutes, and the growth sweep some ten more)..."
    if ! build-bench/bench/tavlo_bench \
      --benchmark_filter="$(IFS='|'; echo "${BENCH_FILTERS[*]}")" \
      --benchmark_out=build-bench/bench.json --benchmark_out_format=json >build-bench/bench.log 2>&1; then
      cat build-bench/bench.log >&2
      exit 1
    fi
    python3 bench/table.py build-bench/bench.json
    ;;
  fuzz)
    install_packages "${FUZZ_PACKAGES[@]}"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLO_TESTS=OFF -DTAVLO_FUZZ=ON
    cmake --build build-fuzz -j"$JOBS"
    # Seeds: the sample pages, the sample messages as .CD files and as MIME messages, and the test messages.
    seeds=build-fuzz/seeds
    rm -rf "$seeds"
    mkdir -p "$seeds"/{parse,import,eml,render,emlpage,mime,importfile,xhtml,charset,places,chunk}
    # The chunk program's seeds: definitions of every relation, kind and match form.
    i=0
    for definition in "Paragraph 2" "Inside Section 1" "Table 1; Row 2; Column 1" "Text Substring 'the' *" \
      "Outside Hotspot 2" "Paragraph 3-5; Ends With Text 1" "Table ID 'x' 1" "Starts With Layer 1" "Everything"; do
      printf %s "$definition" >"$seeds/chunk/$i.txt"
      i=$((i + 1))
    done
    for name in parse import importfile; do cp samples/html/*.html "$seeds/$name/"; done
    # The character-set program reads its first byte as the set and the options: each page under each set.
    for page in samples/html/*.html; do
      for set in 0 1 2 3 4 5; do
        { printf "\\$(printf %03o $((set * 8)))"; cat "$page"; } >"$seeds/charset/$(basename "$page" .html)-$set.html"
      done
    done
    for name in render xhtml mime; do cp samples/*.cd "$seeds/$name/"; done
    cp tests/data/mime/*.eml "$seeds"/eml/
    for cd in samples/*.cd; do
      name=$(basename "$cd" .cd)
      build-fuzz/tools/tavlo mime "$cd" -o "$seeds/eml/$name.eml" --from "ana.mueller@example.com" \
        --to "team@example.com" --subject "Seed $name" >/dev/null 2>&1 || true
    done
    cp samples/mail/*.eml "$seeds"/eml/
    cp "$seeds"/eml/*.eml "$seeds"/emlpage/
    # The places program builds its page from the bytes: a table alone (first byte even) and with lists;
    # with lists in cells, blocks and blanks, line ends and comments at every block's edge (0x8D).
    printf 'table' >"$seeds/places/table"
    printf 'alists' >"$seeds/places/lists"
    printf '\215blanks' >"$seeds/places/blanks"
    # The dictionaries of each program's syntax (tests/fuzz/*.dict); a message holds HTML as well.
    cat tests/fuzz/eml.dict tests/fuzz/html.dict >build-fuzz/eml-html.dict
    dictionary() {
      case $1 in
        parse|import|importfile|charset) echo tests/fuzz/html.dict;;
        eml|emlpage) echo build-fuzz/eml-html.dict;;
        render|xhtml|mime) echo tests/fuzz/cd.dict;;
        places) echo "";;  # its bytes are choices, not text
        chunk) echo tests/fuzz/chunk.dict;;
      esac
    }
    # Each program in turn for a bounded time. Only an input that crashes one (a sanitizer's report,
    # a leak) is kept where the test suite replays it (tests/data/fuzz/NAME/); a slow input, a timeout
    # or running out of memory stays in build-fuzz/artifacts/NAME/. The run goes on with the next program.
    status=0
    for name in parse import eml render emlpage mime importfile xhtml charset places chunk; do
      program=build-fuzz/tests/fuzz/fuzz_$(case $name in parse) echo parsehtml;; import) echo importhtml;;
        eml) echo reademl;; render) echo rendercd;; emlpage) echo reademlpage;; mime) echo convertcdtomime;;
        importfile) echo importhtmlfile;; xhtml) echo renderxhtml;; charset) echo parseincharset;;
        places) echo placewords;; chunk) echo definechunk;; esac)
      artifacts="build-fuzz/artifacts/$name"
      mkdir -p "build-fuzz/corpus/$name" "$artifacts" "tests/data/fuzz/$name"
      echo "Fuzzing $name for ${FUZZ_SECONDS:-120} s..."
      dict=$(dictionary "$name")
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$program" -max_total_time="${FUZZ_SECONDS:-120}" -timeout=20 -rss_limit_mb=4096 -max_len=65536 \
        ${dict:+-dict="$dict"} -artifact_prefix="$artifacts/" "build-fuzz/corpus/$name" "$seeds/$name" ||
        status=1
      for found in "$artifacts"/crash-* "$artifacts"/leak-*; do
        [ -e "$found" ] && mv "$found" "tests/data/fuzz/$name/"
      done
    done
    exit $status
    ;;
  *)
    echo "usage: bash dev.sh run|test|bench|fuzz" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# Installs what the project needs (Debian), builds, and runs the main job or the tests.
#   bash dev.sh run    install, build the release build and run the main job
#   bash dev.sh test   install, build with AddressSanitizer and UndefinedBehaviorSanitizer, run all tests
#   bash dev.sh bench  install, build the release benchmarks, run the conversion stages against the floor
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake g++ make libgtest-dev libbenchmark-dev libicu-dev zlib1g-dev libminizip-dev
          libmagickcore-6.q16-dev pkg-config libxml2-utils w3c-sgml-lib opensp sgml-data python3
          liblqr-1-0-dev libexpat1-dev libxml2-dev python3-pil unzip fonts-liberation)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

JOBS=$(nproc 2>/dev/null || echo 2)

case "${1:-}" in
  run)
    install_packages
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTAVLO_TESTS=OFF
    cmake --build build -j"$JOBS"
    # The main job: each sample message rendered to HTML and converted to a MIME message file.
    mkdir -p out
    # A file a message's attachment hotspot names lies beside it as NAME-*.txt and goes in with --attach.
    for cd in samples/*.cd; do
      name=$(basename "$cd" .cd)
      attach=()
      for file in samples/"$name"-*.txt; do
        [ -e "$file" ] && attach+=(--attach "$file")
      done
      build/tools/tavlo html "$cd" -o "out/$name.html"
      build/tools/tavlo mime "$cd" -o "out/$name.eml" --from "ana.mueller@example.com" \
        --to "team@example.com" --subject "Sample message: $name" "${attach[@]}"
      echo "$cd -> out/$name.html, out/$name.eml"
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
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --test-dir build-asan --output-on-failure -j"$JOBS"
    ;;
  bench)
    install_packages
    cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DTAVLO_TESTS=OFF -DTAVLO_BENCH=ON
    cmake --build build-bench -j"$JOBS" --target tavlo_bench
    # The stages on bodies of 20 KB, 1 MB and 10 MB of records, and the HTML parser and the HTML import
    # over the system's pages; the full report stays in the JSON file.
    echo "Running the benchmarks (a few minutes)..."
    if ! build-bench/bench/tavlo_bench \
      --benchmark_filter='^BM_(Floor|Load|Html|Mime)/|^BM_(MemcpyFloor|TavloLexer|TavloParse|LibxmlHtmlReadMemory|TavloImport)$|^BM_ImportStyle' \
      --benchmark_out=build-bench/bench.json --benchmark_out_format=json >build-bench/bench.log 2>&1; then
      cat build-bench/bench.log >&2
      exit 1
    fi
    python3 bench/table.py build-bench/bench.json
    ;;
  *)
    echo "usage: bash dev.sh run|test|bench" >&2
    exit 2
    ;;
esac

#!/bin/sh
# Runs a fuzz target for a fixed short time from a fresh corpus.
# Usage: run_fuzz.sh FUZZER WORKDIR SOURCEDIR SECONDS [SEED_SCRIPT DICT MAX_LEN]
# (defaults: make_seeds.py, disc.dict, 65536). The target's own stderr
# lines are dropped; sanitizer and crash reports still show.
set -e
fuzzer="$1"; work="$2"; src="$3"; seconds="$4"
seed_script="${5:-make_seeds.py}"; dict="${6:-disc.dict}"; max_len="${7:-65536}"
rm -rf "$work"
mkdir -p "$work/corpus"
python3 "$src/$seed_script" "$work/corpus"
# A fixed seed keeps a CI run repeatable; explore with other seeds by hand.
exec "$fuzzer" -seed="${FUZZ_SEED:-1}" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb=2048 -timeout=10 \
  -close_fd_mask=2 -dict="$src/$dict" -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus"

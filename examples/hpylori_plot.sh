#!/usr/bin/env bash
# Draws examples/hpylori_mums.svg: the H. pylori matches with their best global
# chain. Run from the repository root after building:
#   bash examples/hpylori_plot.sh [build folder]
set -eu
build=${1:-build}
cd examples
"../$build/ostrelin" -global hpylori_mums.txt > hpylori_mums.global
"../$build/ostrelin-plot" -chains hpylori_mums.global -o hpylori_mums.svg hpylori_mums.txt
rm hpylori_mums.global

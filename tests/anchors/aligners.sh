#!/usr/bin/env bash
# One aligner's real output chained by ostrelin-anchors and checked:
#   aligners.sh ALIGNER OSTRELIN-ANCHORS CHECKANCHORS FASTADIR WORKDIR
# The target is the 26695 slice; the queries the J99 slice and the reverse
# complement of its positions 20000-32000, so both strands have chains.
# Exit 77 (skipped) when the aligner is not installed.
set -euo pipefail
aligner=$1 anchors=$2 check=$3 fasta=$4 work=$5
need=$aligner
[ "$aligner" = last ] && need=lastal
command -v "$need" >/dev/null || { echo "$need not installed: skipped"; exit 77; }
rm -rf "$work" && mkdir -p "$work" && cd "$work"
target=$fasta/H_pylori26695_Bslice.fasta
# The reverse-complemented slice, in plain shell.
{
  cat "$fasta/H_pyloriJ99_Bslice.fasta"
  echo ">J99_rc_20000_32000"
  grep -v '>' "$fasta/H_pyloriJ99_Bslice.fasta" | tr -d '\n' | cut -c20001-32000 | rev |
    tr ACGTacgt TGCAtgca | fold -w 70
} >query.fa
printf 'H_pylori26695_Bslice\t69860\nH_pyloriJ99_Bslice\t69860\nJ99_rc_20000_32000\t12000\n' \
  >sizes

# run NAME ARGS...: chain the aligner's output NAME (PAF with anchors, UCSC
# chain when the anchors have exact blocks) and check it.
run() {
  local in=$1 ucsc=$2
  shift 2
  "$anchors" -a -s sizes "$@" "$in" >"$in.chains.paf"
  if [ "$ucsc" = yes ]; then
    "$anchors" -f chain -s sizes "$@" "$in" >"$in.chain"
  else
    # No exact blocks: the UCSC writer must refuse, naming the line.
    if "$anchors" -f chain -s sizes "$@" "$in" >"$in.chain" 2>"$in.err"; then
      echo "UCSC chain written for $in without exact blocks" >&2
      exit 1
    fi
    grep -q 'cannot be written as a UCSC chain' "$in.err"
  fi
  local gc=()
  [[ " $* " == *" --global gc "* ]] && gc=(--gc)
  local c=()
  [[ " $* " == *" --mummer-c "* ]] && c=(--mummer-c)
  "$check" "$in" "$in.chains.paf" "$([ "$ucsc" = yes ] && echo "$in.chain" || echo -)" \
    --sizes sizes "${gc[@]}" "${c[@]}"
  # Both strands are chained.
  awk -F'\t' '$5 == "-" { found = 1 } END { exit !found }' "$in.chains.paf" ||
    { echo "no reverse chain for $in" >&2; exit 1; }
}

case $aligner in
  minimap2)
    minimap2 -c -x asm20 "$target" query.fa >mm.paf 2>/dev/null
    run mm.paf yes
    run mm.paf yes --global gc
    # Without cg:Z the alignments have no exact blocks.
    minimap2 -x asm20 "$target" query.fa >mmnocg.paf 2>/dev/null
    run mmnocg.paf no
    ;;
  mummer)
    mummer -mum -b -L -F -l 20 "$target" query.fa >mums.txt 2>/dev/null
    run mums.txt yes
    mummer -mum -b -c -F -l 20 "$target" query.fa >mumsc.txt 2>/dev/null
    run mumsc.txt yes --mummer-c
    # The same matches either way: the same chains on the same positions.
    diff <("$anchors" mums.txt | cut -f1,3-6,8-) <("$anchors" --mummer-c mumsc.txt | cut -f1,3-6,8-)
    run mums.txt yes --global gc
    # One chain space over all pairs and both strands, with the J99 slice cut
    # in two queries so that the best chain runs from one pair into the
    # next: the chain is the optimum of the plain DP over every match, and
    # its records per pair hold its matches in chain order.
    {
      echo ">J99_a"
      grep -v '>' "$fasta/H_pyloriJ99_Bslice.fasta" | tr -d '\n' | cut -c1-35000 | fold -w 70
      echo ">J99_b"
      grep -v '>' "$fasta/H_pyloriJ99_Bslice.fasta" | tr -d '\n' | cut -c35001- | fold -w 70
      sed -n '/^>J99_rc/,$p' query.fa
    } >split.fa
    printf 'J99_a\t35000\nJ99_b\t34860\n' >>sizes
    mummer -mum -b -L -F -l 20 "$target" split.fa >split.txt 2>/dev/null
    for kind in "" gc; do
      "$anchors" --across -f ostrelin ${kind:+--global $kind} -s sizes split.txt >across.txt
      "$anchors" --across -a ${kind:+--global $kind} -s sizes split.txt >across.paf
      "$check" split.txt across.txt across.paf --across --sizes sizes ${kind:+--gc}
      [ "$(grep -c 'cm:i:' across.paf)" -gt 1 ] || { echo "across: one pair only" >&2; exit 1; }
    done
    ;;
  nucmer)
    nucmer -p nuc "$target" query.fa 2>/dev/null
    show-coords -T nuc.delta >coords.T
    show-coords -B nuc.delta >coords.B
    show-coords -THl nuc.delta >coords.THl
    run coords.T no
    run coords.B no
    run coords.THl no
    ;;
  blastn)
    blastn -subject "$target" -query query.fa -outfmt 6 -evalue 1e-10 >blast6.txt
    blastn -subject "$target" -query query.fa -outfmt 7 -evalue 1e-10 >blast7.txt
    run blast6.txt no
    run blast7.txt no
    run blast7.txt no --global gc
    ;;
  lastz)
    lastz "$target" "query.fa[multiple]" --format=general >lastz.txt 2>/dev/null
    run lastz.txt no
    lastz "$target" "query.fa[multiple]" \
      --format=general:name1,size1,zstart1,end1,name2,strand2,size2,zstart2,end2,score,cigarx \
      >lastzcigar.txt 2>/dev/null
    run lastzcigar.txt yes
    lastz "$target" "query.fa[multiple]" --format=maf >lastz.maf 2>/dev/null
    run lastz.maf yes
    ;;
  last)
    lastdb db "$target"
    lastal db query.fa >last.maf
    run last.maf yes
    run last.maf yes --global gc
    ;;
esac
echo "$aligner: all chains checked"

# Helpers of the threading cases (sourced by their setup scripts): sequence
# slices of the fixture genomes and copies with substitutions, written as
# FASTA and indexed, so that hand-written match lines are real matches.

# slice file start length: the residues start..start+length-1 (1-based) of a
# FASTA file, in lower case.
slice() {
  grep -v '>' "$1" | tr -d '\n\r' | tr 'ACGTN' 'acgtn' | cut -c "$2-$(($2 + $3 - 1))"
}

# substitute text position...: text with the base at each 0-based position
# replaced by the next base (a->c->g->t->a).
substitute() {
  local text=$1
  shift
  local p c
  for p in "$@"; do
    c=${text:p:1}
    case $c in a) c=c ;; c) c=g ;; g) c=t ;; *) c=a ;; esac
    text="${text:0:p}$c${text:p+1}"
  done
  printf '%s' "$text"
}

# allowancecase data gapsubstitutions...: two sequences, L G R and a copy with
# two substitutions in L (45), the given ones in G (50) and two in R (40),
# indexed as idx, and the match file m.txt of the two hamming matches
# (distance -2 each) between them, as the search tool writes them with -h 2.
allowancecase() {
  local data=$1
  shift
  local l g r
  l=$(slice "$data" 1001 45)
  g=$(slice "$data" 2001 50)
  r=$(slice "$data" 3001 40)
  printf '>first\n%s%s%s\n>second\n%s%s%s\n' "$l" "$g" "$r" \
    "$(substitute "$l" 10 30)" "$(substitute "$g" "$@")" "$(substitute "$r" 5 25)" > s.fa
  mkindex -indexname idx s.fa
  cat > m.txt <<MATCHES
# args=-l 20 -h 2 idx
45    0    0   D 45    1    0  -2    1.00e-10  -84    95.56
40    0   95   D 40    1   95  -2    1.00e-08  -74    95.00
MATCHES
}

# workedexample data: one sequence x (100 residues of data) followed by
# x[0..9], 8 other residues and x[15..24], indexed as idx, and the match file
# m.txt of the exact matches 0/100 and 15/118 (length 10 each): gaps of 5 and
# 8 residues between them.
workedexample() {
  local x g
  x=$(slice "$1" 1 100)
  g=$(slice "$1" 201 8)
  printf '>gapexample\n%s%s%s%s\n' "$x" "${x:0:10}" "$g" "${x:15:10}" > s.fa
  mkindex -indexname idx s.fa
  cat > m.txt <<MATCHES
# args=-l 10 idx
10    0    0   D 10    0  100   0    1.00e-02   20   100.00
10    0   15   D 10    0  118   0    1.00e-02   20   100.00
MATCHES
}

# twoslices n: the first n lines of the two H. pylori slices as a.fa and
# b.fa, and the index a of a.fa.
twoslices() {
  head -n "$2" "$1/fasta/H_pylori26695_Bslice.fasta" > a.fa
  head -n "$2" "$1/fasta/H_pyloriJ99_Bslice.fasta" > b.fa
  mkindex -indexname a a.fa
}

# splitslice file name: the first 100 lines of a FASTA file as two records
# of 50 lines each, written to name.
splitslice() {
  { head -n 51 "$1"; echo '>second'; sed -n 52,101p "$1"; } > "$2"
}

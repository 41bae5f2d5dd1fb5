#!/bin/bash
# Keeps what the page reader makes of every test page, so that a change meant only to make reading
# faster can be shown to change nothing:
#   same-output.sh read READPAGE OUTDIR [PAGE...]   reads each page, keeps MusicXML, stderr, status
#   same-output.sh compare OLDDIR NEWDIR            lists every page whose kept output differs
# With no pages given, it reads the build's test pages and the held real pages. Set CORES (a
# taskset list, default 2,3) and JOBS (default 2) to share the machine.
set -u
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)

read_pages() {
  local reader=$1 out=$2
  shift 2
  mkdir -p "$out"
  local pages=("$@")
  if [ ${#pages[@]} = 0 ]; then
    local made=${TESTDATA:-$top/build/testdata/reading}
    pages=($(ls "$made"/*.tif "$made"/*.png "$made"/*.bmp "$made"/*.pdf "$made"/scoretexts/*.tif \
                "$top"/../shared/realpages/*.png "$top"/../shared/realpages/*.pdf 2>/dev/null))
  fi
  export reader out
  printf '%s\n' "${pages[@]}" | taskset -c "${CORES:-2,3}" xargs -P "${JOBS:-2}" -I{} bash -c '
    page={}
    name=$(basename "$(dirname "$page")")-$(basename "$page")
    "$reader" "$page" --musicxml "$out/$name.musicxml" 2>"$out/$name.stderr" </dev/null
    echo $? >"$out/$name.status"
    # The temporary library path differs from run to run; nothing else may.
    sed -i -E "s#/tmp/readpage-[A-Za-z0-9]+#/tmp/readpage-X#g" "$out/$name.stderr"'
  echo "read ${#pages[@]} pages into $out"
}

compare() {
  local old=$1 new=$2 differ=0 n=0
  for f in "$old"/*; do
    n=$((n + 1))
    if ! cmp -s "$f" "$new/$(basename "$f")"; then
      echo "differs: $(basename "$f")"
      differ=$((differ + 1))
    fi
  done
  for f in "$new"/*; do
    [ -e "$old/$(basename "$f")" ] || { echo "only new: $(basename "$f")"; differ=$((differ + 1)); }
  done
  echo "$n files compared, $differ differ"
  [ $differ = 0 ]
}

case "${1:-}" in
  read) shift; read_pages "$@" ;;
  compare) shift; compare "$@" ;;
  *) sed -n '2,8p' "$0"; exit 2 ;;
esac

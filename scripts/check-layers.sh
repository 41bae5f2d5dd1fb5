#!/bin/bash
# Checks the library order: no code file includes a header of a library that comes after its own.
# A file belongs to the library that compiles it; a header to the library that compiles the .cpp of
# its name beside it. A header without one belongs to the library of its folder, unless a file that
# an earlier library takes from another folder (a borrowed source, or its header) includes it: it
# then goes with that file. So the stream items of Code/reading that vt_score compiles are the
# score's, and so is the export's error record their readers throw; a header of Code/reading that
# nothing vt_score takes includes is the reading's, whoever includes it.
# Arguments: the Code folder, the file of the libraries' sources ("<library> <path>" a line, made by
# the build) and the libraries in their order.
set -u
code=$1
sources=$2
shift 2
order="$*"
[ -d "$code" ] && [ -f "$sources" ] && [ -n "$order" ] || { echo "usage: $0 CODE SOURCES LIBRARY..."; exit 2; }
code=$(cd "$code" && pwd)
find "$code" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.c' \) | sort |
awk -v code="$code" -v order="$order" -v sources="$sources" '
function folderLibrary(path,   rest) {
    rest = substr(path, length(code) + 2)
    sub(/\/.*/, "", rest)
    return rest
}
function stem(path) { sub(/\.(h|hpp|cpp|c)$/, "", path); return path }
function dir(path) { sub(/\/[^\/]*$/, "", path); return path }
function normal(path,   n, parts, out, i, k) {
    n = split(path, parts, "/")
    k = 0
    for (i = 1; i <= n; ++i) {
        if (parts[i] == "." || (parts[i] == "" && i > 1)) continue
        if (parts[i] == "..") { if (k > 1) --k; continue }
        out[++k] = parts[i]
    }
    path = out[1]
    for (i = 2; i <= k; ++i) path = path "/" out[i]
    return path
}
function ownOwner(path,   s, e) {
    if (path in compiledBy) return compiledBy[path]
    s = stem(path)
    for (e in cppExtensions)
        if ((s e) in compiledBy) return compiledBy[s e]
    return ""
}
function owner(path,   o) {
    if (path in takenBy) return takenBy[path]
    o = ownOwner(path)
    return o != "" ? o : folderLibrary(path)
}
# The file an include names: beside the includer, from Code/, from the folder of the includer`s
# library, and for the reading library and those after it from its three folders.
function resolve(name, includer, library,   c, i) {
    c[1] = dir(includer) "/" name
    c[2] = code "/" name
    c[3] = code "/" library "/" name
    c[4] = code "/reading/task/" name
    c[5] = code "/reading/stages/" name
    c[6] = code "/reading/interpretation/" name
    for (i = 1; i <= 6; ++i) {
        if (i >= 4 && !(("reading" in rank) && rank[library] >= rank["reading"])) break
        c[i] = normal(c[i])
        if (c[i] in exists) return c[i]
    }
    return ""
}
BEGIN {
    n = split(order, libs, " ")
    for (i = 1; i <= n; ++i) rank[libs[i]] = i
    cppExtensions[".cpp"] = 1
    cppExtensions[".c"] = 1
    while ((getline line < sources) > 0) {
        split(line, f, " ")
        if (f[1] in rank && index(f[2], code "/") == 1) compiledBy[f[2]] = f[1]
    }
    status = 0
}
{ exists[$0] = 1; files[++count] = $0 }
END {
    for (k = 1; k <= count; ++k) {
        path = files[k]
        mine = owner(path)
        if (!(mine in rank)) continue
        while ((getline line < path) > 0) {
            if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
            name = line
            sub(/^[^"]*"/, "", name)
            sub(/".*/, "", name)
            target = resolve(name, path, mine)
            if (target != "") includes[k, ++included[k]] = target
        }
        close(path)
    }
    # Headers without a .cpp go with the borrowed files that include them, until nothing moves.
    do {
        moved = 0
        for (k = 1; k <= count; ++k) {
            mine = owner(files[k])
            if (!(mine in rank) || folderLibrary(files[k]) == mine) continue
            for (i = 1; i <= included[k]; ++i) {
                target = includes[k, i]
                if (ownOwner(target) != "" || folderLibrary(target) == mine) continue
                if ((owner(target) in rank) && rank[owner(target)] <= rank[mine]) continue
                takenBy[target] = mine
                moved = 1
            }
        }
    } while (moved)
    for (k = 1; k <= count; ++k) {
        path = files[k]
        mine = owner(path)
        if (!(mine in rank)) continue
        for (i = 1; i <= included[k]; ++i) {
            target = includes[k, i]
            theirs = owner(target)
            if ((theirs in rank) && rank[theirs] > rank[mine]) {
                printf "%s (%s) includes %s (%s), which comes after it\n", substr(path, length(code) + 2), mine,
                       substr(target, length(code) + 2), theirs
                status = 1
            }
        }
    }
    if (status == 0) print "every include keeps the library order"
    exit status
}'

#!/usr/bin/env python3
"""Lists the program's hook tables for the hook-table test.

Every struct in the program's headers (Code/**/*.h) with a member that is a std::function or a
plain function pointer is written as HOOK_TABLE(Type) followed by one HOOK_ENTRY(Type, member) per
such member, with the includes they need. A new table or a new entry then reaches the test without
anyone listing it by hand.

usage: hook_tables.py <Code folder> <output file>
"""
import os
import re
import sys


def strip_comments(text):
    text = re.sub(r'//[^\n]*', '', text)
    return re.sub(r'/\*.*?\*/', '', text, flags=re.S)


def namespaces_at(text, position):
    """The names of the namespaces open at position, outermost first."""
    opened = []
    for match in re.finditer(r'\bnamespace\s+(\w+)\s*\{|\{|\}', text[:position]):
        if match.group(1):
            opened.append(match.group(1))
        elif match.group(0) == '{':
            opened.append(None)
        elif opened:
            opened.pop()
    return [n for n in opened if n]


def struct_bodies(text):
    for match in re.finditer(r'\bstruct\s+(\w+)\s*(?::[^{;()]*)?\{', text):
        depth, at = 1, match.end()
        while depth and at < len(text):
            depth += {'{': 1, '}': -1}.get(text[at], 0)
            at += 1
        name = '::'.join(namespaces_at(text, match.start()) + [match.group(1)])
        yield name, text[match.end():at - 1]


def declarations(body):
    """The body's own declarations (nested braces, such as member initialisers, dropped)."""
    out, depth, current = [], 0, []
    for ch in body:
        if ch == '{':
            depth += 1
        elif ch == '}':
            depth -= 1
        elif depth == 0:
            if ch == ';':
                out.append(' '.join(''.join(current).split()))
                current = []
            else:
                current.append(ch)
    return out


def hook_members(body):
    members = []
    for decl in declarations(body):
        if decl.startswith('std::function<'):
            at, depth = len('std::function<'), 1
            while depth and at < len(decl):
                depth += {'<': 1, '>': -1}.get(decl[at], 0)
                at += 1
            for name in decl[at:].split(','):
                name = name.split('=')[0].strip()
                if re.fullmatch(r'\w+', name):
                    members.append(name)
            continue
        match = re.match(r'^[\w:<>,\s\*&]+\(\s*\*\s*(\w+)\s*\)\s*\(', decl)
        if match:
            members.append(match.group(1))
    return members


def main():
    code, output = sys.argv[1], sys.argv[2]
    lines = []
    for folder, _, files in sorted(os.walk(code)):
        for name in sorted(files):
            if not name.endswith('.h'):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding='utf-8', errors='replace') as f:
                text = strip_comments(f.read())
            found = [(t, m) for t, body in struct_bodies(text) for m in [hook_members(body)] if m]
            if not found:
                continue
            lines.append('#include "%s"' % os.path.relpath(path, code).replace(os.sep, '/'))
            for table, members in found:
                lines.append('HOOK_TABLE(%s)' % table)
                lines += ['HOOK_ENTRY(%s, %s)' % (table, m) for m in members]
    text = '// Written by tests/desktop/hook_tables.py from the headers; do not edit.\n' + '\n'.join(lines) + '\n'
    # Unchanged output keeps its time stamp, so the test is not rebuilt for nothing.
    if not os.path.exists(output) or open(output).read() != text:
        with open(output, 'w') as f:
            f.write(text)


if __name__ == '__main__':
    main()

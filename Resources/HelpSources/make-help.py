#!/usr/bin/env python3
"""Makes the help files of the Help menu from the texts beside this script.

Each text is a title line ("# "), headings ("## ") and paragraphs separated by blank lines. The
PDF help files are typeset by lilypond (its markup, in the fonts it brings); the scanning tips and
the maker's page are written as HTML. The results go into Resources/, where the menu looks for them.

usage: python3 make-help.py   (needs lilypond)
"""
import html
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RESOURCES = os.path.dirname(HERE)
PDFS = {'Help': 'ZQX Help.pdf', 'Help_D': 'ZQX Help_D.pdf', 'Help_F': 'ZQX Help_F.pdf',
        'HandwritingHelp': 'VL Help.pdf'}
PAGES = {'ScanTips': 'ScanTips.htm', 'ScanTips_D': 'ScanTips_D.htm', 'ScanTips_F': 'ScanTips_F.htm',
         'Tolvereth': 'Tolvereth.htm'}


def blocks(name):
    with open(os.path.join(HERE, name + '.txt'), encoding='utf-8') as f:
        text = f.read()
    for block in text.split('\n\n'):
        block = ' '.join(block.split())
        if block.startswith('## '):
            yield 'heading', block[3:]
        elif block.startswith('# '):
            yield 'title', block[2:]
        elif block:
            yield 'paragraph', block


def scheme_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def make_pdf(name, target):
    lines = ['\\version "2.24.0"',
             '\\paper { #(set-paper-size "a4") print-page-number = ##t tagline = ##f '
             'markup-markup-spacing.basic-distance = #3 }', '\\header { tagline = ##f }']
    for kind, text in blocks(name):
        if kind == 'title':
            lines.append('\\markup \\fill-line { \\fontsize #5 \\bold %s }' % scheme_string(text))
            lines.append('\\markup \\vspace #1')
        elif kind == 'heading':
            lines.append('\\markup \\vspace #0.5')
            lines.append('\\markup \\fontsize #2 \\bold %s' % scheme_string(text))
        else:
            lines.append('\\markup \\override #\'(line-width . 80) \\wordwrap-string #%s' % scheme_string(text))
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, 'help.ly')
        with open(source, 'w', encoding='utf-8') as f:
            f.write('\n'.join(lines) + '\n')
        subprocess.run(['lilypond', '--loglevel=ERROR', '-o', os.path.join(work, 'help'), source], check=True)
        os.replace(os.path.join(work, 'help.pdf'), os.path.join(RESOURCES, target))


def make_page(name, target):
    body, title = [], name
    for kind, text in blocks(name):
        if kind == 'title':
            title = text
            body.append('<h1>%s</h1>' % html.escape(text))
        elif kind == 'heading':
            body.append('<h2>%s</h2>' % html.escape(text))
        else:
            body.append('<p>%s</p>' % html.escape(text))
    page = ('<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">\n<title>%s</title>\n'
            '<style>body { font-family: sans-serif; max-width: 40em; margin: 2em auto; line-height: 1.4; }'
            '</style>\n</head>\n<body>\n%s\n</body>\n</html>\n' % (html.escape(title), '\n'.join(body)))
    with open(os.path.join(RESOURCES, target), 'w', encoding='utf-8') as f:
        f.write(page)


def main():
    for name, target in PDFS.items():
        make_pdf(name, target)
    for name, target in PAGES.items():
        make_page(name, target)


if __name__ == '__main__':
    sys.exit(main())

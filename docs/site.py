#!/usr/bin/env python3
"""Helpers of scripts/docs.

  site.py messages MESSAGES_H PROGRAM OUT   the errors page's table: every text of the message
      table as PROGRAM (docs/message_table.cpp) prints it from the library, under the names of
      TMessageId in MESSAGES_H, as HTML
  site.py check HTML XML   fails on a link between the site's pages that leads nowhere (a
      missing file or anchor), and prints Doxygen's count of documented and undocumented
      entities from its XML; fails on any undocumented one
"""
import glob
import html
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
from html.parser import HTMLParser
from urllib.parse import unquote, urlsplit


def messages(header, program, out):
    text = open(header, encoding='utf-8').read()
    body = re.search(r'enum class TMessageId \{(.*?)\};', text, re.S).group(1)
    names = [m.group(1) for m in re.finditer(r'^\s*(\w+),', body, re.M)]
    names = [n for n in names if n != 'Count_']
    texts = subprocess.run([program], capture_output=True, check=True).stdout.decode('utf-8')
    texts = texts.split('\0')[:-1]
    if len(texts) != len(names):
        sys.exit(f'site.py: {program} printed {len(texts)} texts, {header} names {len(names)}')
    rows = ['<table class="doxtable">', '<tr><th>TMessageId</th><th>text</th></tr>']
    for name, message in zip(names, texts):
        lines = '<br/>'.join(html.escape(line) for line in message.split('\r\n'))
        rows.append(f'<tr><td><code>{name}</code></td><td>{lines}</td></tr>')
    rows.append('</table>')
    with open(out, 'w', encoding='utf-8') as f:
        f.write('\n'.join(rows) + '\n')


class Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.anchors, self.links = set(), []
        self.summary = 0  # depth inside Doxygen's bar of section links

    def handle_starttag(self, tag, attrs):
        # Doxygen's bar of section links at the head of a class page links "Classes" also when
        # the class's only nested classes are private and so not shown: that bar is not checked.
        if tag == 'div' and (self.summary or ('class', 'summary') in attrs):
            self.summary += 1
        if self.summary:
            return
        for key, value in attrs:
            if key in ('id', 'name') and value:
                self.anchors.add(value)
            if value and ((key == 'href' and tag in ('a', 'link', 'area')) or
                          (key == 'src' and tag in ('img', 'script', 'iframe'))):
                self.links.append((self.getpos()[0], key, value))


    def handle_endtag(self, tag):
        if tag == 'div' and self.summary:
            self.summary -= 1


def links(site):
    pages = {}
    for path in glob.glob(os.path.join(site, '**', '*.html'), recursive=True):
        page = Page()
        page.feed(open(path, encoding='utf-8', errors='replace').read())
        pages[os.path.normpath(path)] = page
    broken = []
    for path, page in sorted(pages.items()):
        for line, kind, link in page.links:
            parts = urlsplit(link)
            if parts.scheme or link.startswith('//'):
                # The site must open offline: a link may lead elsewhere, nothing is loaded from
                # elsewhere.
                if kind == 'src' or parts.scheme not in ('http', 'https', 'mailto'):
                    broken.append(f'{path}:{line}: {link} (outside the site)')
                continue
            target = os.path.normpath(os.path.join(os.path.dirname(path), unquote(parts.path))) \
                if parts.path else path
            if not os.path.exists(target):
                broken.append(f'{path}:{line}: {link} (no such file)')
            elif parts.fragment and target.endswith('.html'):
                if parts.fragment not in pages[target].anchors:
                    broken.append(f'{path}:{line}: {link} (no such anchor)')
    return len(pages), broken


def documented(node):
    for tag in ('briefdescription', 'detaileddescription'):
        part = node.find(tag)
        if part is not None and ''.join(part.itertext()).strip():
            return True
    return False


def count(xml):
    members, compounds = {}, {}
    for path in glob.glob(os.path.join(xml, '*.xml')):
        if os.path.basename(path) in ('index.xml', 'Doxyfile.xml'):
            continue
        for compound in ET.parse(path).getroot().iter('compounddef'):
            kind = compound.get('kind')
            if compound.get('prot') == 'private':
                continue
            if kind in ('class', 'struct', 'union', 'namespace'):
                compounds[compound.findtext('compoundname')] = documented(compound)
            for member in compound.iter('memberdef'):
                if member.get('prot') == 'private' or member.get('kind') == 'friend':
                    continue
                location = member.find('location')
                key = (member.findtext('qualifiedname') or member.findtext('name'),
                       member.findtext('argsstring') or '',
                       location.get('file') if location is not None else '',
                       location.get('line') if location is not None else '')
                members[key] = members.get(key, False) or documented(member)
    return members, compounds


def check(site, xml):
    pages, broken = links(site)
    for problem in broken:
        print(problem)
    members, compounds = count(xml)
    undocumented = sorted(k[0] + k[1] for k, v in members.items() if not v) + \
        sorted(k for k, v in compounds.items() if not v)
    for name in undocumented:
        print(f'undocumented: {name}')
    print(f'site: {pages} pages, {len(broken)} broken links; Doxygen documents '
          f'{sum(members.values())} of {len(members)} members and '
          f'{sum(compounds.values())} of {len(compounds)} classes and namespaces '
          f'({len(undocumented)} undocumented)')
    return 1 if broken or undocumented else 0


if __name__ == '__main__':
    if len(sys.argv) == 5 and sys.argv[1] == 'messages':
        messages(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 4 and sys.argv[1] == 'check':
        sys.exit(check(sys.argv[2], sys.argv[3]))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)

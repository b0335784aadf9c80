#!/usr/bin/env python3
"""The guide's code snippets, taken from its pages so that no snippet is copied by hand.

  snippets.py extract PAGES_DIR OUT_DIR   writes one source per C++ snippet and a manifest
  snippets.py run OUT_DIR BUILD_DIR SIM   runs those that talk to a server against the simulator

Every ```cpp block of a page is a snippet and carries a marker on the line before it (an HTML
comment, which the site does not show):

  <!-- snippet: program [ssh] [expect="REGEX"] -->   a whole program, run against the simulator
      as "<program> 127.0.0.1 <port> serveradmin beispiel" (with ssh: over its SSH port, the
      host key's fingerprint as a fifth argument), as the examples are run
  <!-- snippet: session [expect="REGEX"] -->   statements, run with `Session` (a TKestrunTS3
      logged in to the simulator, virtual server 1 selected) and `Host` (its address)
  <!-- snippet: compile -->   statements with `Session` and `Host`, compiled, not run
  <!-- snippet: file -->      declarations at file scope, compiled, not run

A run passes when the program exits with 0 and, with expect, its output matches REGEX. The
sources carry #line directives, so that a compiler's message names the page and its line.
"""
import os
import re
import subprocess
import sys

MARKER = re.compile(r'^<!--\s*snippet:\s*(program|session|compile|file)((?:\s+ssh)?)'
                    r'(?:\s+expect="((?:[^"\\]|\\.)*)")?\s*-->\s*$')
PRELUDE = """\
#include <KestrunTS3A/live/live_view.h>
#include <KestrunTS3A/query/file_transfer.h>
#include <KestrunTS3A/query/list_view.h>
#include <KestrunTS3A/query/session.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace KestrunTS3A;
"""
MAIN = """\
int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: <snippet> <host> <query port> <user> <password>\\n";
        return 2;
    }
    try {
        const std::u16string Host = Utf8ToUtf16(argv[1]);
        TKestrunTS3 Session(Host, static_cast<std::uint16_t>(std::atoi(argv[2])));
        Session.Login(Utf8ToUtf16(argv[3]), Utf8ToUtf16(argv[4]));
        Session.UseByServerID(1);
        Snippet(Session, Host);
        Session.Quit();
        return 0;
    } catch (const Exception& E) {
        std::cerr << E.ClassName() << ": " << E.what() << '\\n';
        return 1;
    }
}
"""


def snippets(pages):
    """(page, line of the code's first line, mode, ssh, expect, code) for every C++ block."""
    found, errors = [], []
    for name in sorted(os.listdir(pages)):
        if not name.endswith('.md'):
            continue
        path = os.path.join(pages, name)
        lines = open(path, encoding='utf-8').read().split('\n')
        i = 0
        while i < len(lines):
            fence = re.match(r'^```\s*(\S*)\s*$', lines[i])
            if not fence:
                i += 1
                continue
            end = next((j for j in range(i + 1, len(lines)) if lines[j].startswith('```')), None)
            if end is None:
                errors.append(f'{path}:{i + 1}: a code block that never ends')
                break
            if fence.group(1) in ('cpp', 'c++', '{.cpp}'):
                marker = MARKER.match(lines[i - 1]) if i > 0 else None
                if marker is None:
                    errors.append(f'{path}:{i + 1}: a C++ block without a snippet marker above it')
                else:
                    mode, ssh, expect = marker.group(1), bool(marker.group(2).strip()), marker.group(3)
                    found.append((path, i + 2, mode, ssh, expect, '\n'.join(lines[i + 1:end])))
            i = end + 1
    return found, errors


def source(path, line, mode, code, generated):
    at = f'#line {line} "{path}"\n'
    if mode == 'program':
        return at + code + '\n'
    if mode == 'file':
        return PRELUDE + at + code + '\nint main() { return 0; }\n'
    body = PRELUDE + '\nstatic void Snippet([[maybe_unused]] TKestrunTS3& Session,\n' \
        '                    [[maybe_unused]] const std::u16string& Host) {\n' + at + code + '\n'
    back = body.count('\n') + 2
    body += f'#line {back} "{generated}"\n}}\n\n'
    if mode == 'compile':
        return body + 'int main() { return 0; }\n'
    return body + MAIN


def extract(pages, out):
    found, errors = snippets(pages)
    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        sys.exit(1)
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        if old.endswith('.cpp') or old == 'snippets.txt':
            os.remove(os.path.join(out, old))
    manifest = []
    for number, (path, line, mode, ssh, expect, code) in enumerate(found, 1):
        page = os.path.splitext(os.path.basename(path))[0].replace('-', '_')
        name = f'{page}_{number:02d}'
        generated = os.path.join(out, name + '.cpp')
        with open(generated, 'w', encoding='utf-8') as f:
            f.write(source(path, line, mode, code, generated))
        runs = mode in ('program', 'session')
        manifest.append('\t'.join([name, f'{path}:{line}', mode, 'ssh' if ssh else '',
                                   'run' if runs else 'compile', expect or '']))
    with open(os.path.join(out, 'snippets.txt'), 'w', encoding='utf-8') as f:
        f.write('\n'.join(manifest) + '\n')
    print(f'snippets: {len(found)} extracted from the pages of {pages}/ '
          f'({sum(1 for m in manifest if m.split(chr(9))[4] == "run")} to run)')


def run(out, build, sim):
    failed = ran = 0
    for entry in open(os.path.join(out, 'snippets.txt'), encoding='utf-8').read().splitlines():
        name, where, _mode, ssh, what, expect = entry.split('\t')
        if what != 'run':
            continue
        program = os.path.join(build, 'docs', 'snippet_' + name)
        runner = 'examples/run_ssh_example.sh' if ssh else 'examples/run_example.sh'
        ran += 1
        try:
            done = subprocess.run([runner, sim, program], capture_output=True, timeout=120)
            status, output = done.returncode, (done.stdout + done.stderr).decode('utf-8', 'replace')
        except subprocess.TimeoutExpired as timeout:
            status, output = 'time-out', ((timeout.stdout or b'') + (timeout.stderr or b'')).decode(
                'utf-8', 'replace')
        problem = None
        if status != 0:
            problem = f'exit status {status}'
        elif expect and not re.search(expect, output):
            problem = f'its output does not match "{expect}"'
        if problem:
            failed += 1
            print(f'{where}: snippet failed against the simulator: {problem}')
            for line in output.rstrip().split('\n')[-15:]:
                print(f'  {line}')
    print(f'snippets run against the simulator: {ran - failed} passed, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    if len(sys.argv) == 4 and sys.argv[1] == 'extract':
        extract(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == 'run':
        sys.exit(run(sys.argv[2], sys.argv[3], sys.argv[4]))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)

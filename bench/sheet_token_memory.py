#!/usr/bin/python3
# Peak resident memory of the reader process (rv_sheet_read) reading a sheet
# and writing its result copy, for a sheet holding one long token of each
# kind between its two rows: blanks, a comment, an attribute value, a
# processing instruction. The sheet is stored, not deflated, so that
# inflating costs nothing; each run is under the address limit the client
# gives the reader (1 GiB), as the import runs it.
#
#   bench/sheet_token_memory.py <folder of rv_sheet_read> [MB ...]   (100 250)
#
# Prints one line a kind and size: the reader's peak and outcome, the copy's
# peak and outcome (ok, the text it refused with, or how it ended).

import os, struct, subprocess, sys, tempfile, zipfile

M = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
P = 'http://schemas.openxmlformats.org/package/2006/relationships'
LIMIT = 1 << 30

KINDS = [
    ('blanks', b'', b' ', b''),
    ('comment', b'<!--', b'x', b'-->'),
    ('attribute', b'<o:x xmlns:o="urn:other" v="', b'a', b'"/>'),
    ('instruction', b'<?pi ', b'y', b'?>'),
]


def book(path, open_, fill, close, mb):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED, allowZip64=True) as z:
        z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/></Types>')
        z.writestr('_rels/.rels', '<Relationships xmlns="%s"><Relationship Id="rId1" Type="%s/officeDocument" '
                   'Target="xl/workbook.xml"/></Relationships>' % (P, R))
        z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="表一" sheetId="1" '
                   'r:id="rId1"/></sheets></workbook>' % (M, R))
        z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="%s"><Relationship Id="rId1" '
                   'Type="%s/worksheet" Target="worksheets/sheet1.xml"/></Relationships>' % (P, R))
        with z.open('xl/worksheets/sheet1.xml', 'w', force_zip64=True) as f:
            f.write(('<worksheet xmlns="%s"><sheetData><row r="1"><c r="A1"><v>1</v></c></row>' % M).encode() + open_)
            block = fill * (1 << 20)
            for _ in range(mb):
                f.write(block)
            f.write(close + b'<row r="2"><c r="A2"><v>2</v></c></row></sheetData></worksheet>')


def qstring(s):
    b = s.encode('utf-16-be')
    return struct.pack('>I', len(b)) + b


def texts():
    cells = [(1, 2, '已导入'), (2, 2, '已导入')]
    return struct.pack('>iii', 1, 0, len(cells)) + b''.join(struct.pack('>ii', r, c) + qstring(t) for r, c, t in cells)


def run(args, stdin=b''):
    cmd = ['/usr/bin/time', '-f', '%M', 'prlimit', '--as=%d' % LIMIT] + args
    p = subprocess.run(cmd, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    peak = int(p.stderr.decode().strip().splitlines()[-1]) // 1024
    if p.returncode == 0:
        return peak, 'ok'
    # The refusal is the reply's last text: a QString, its length first.
    out = p.stdout
    for k in range(len(out) - 4, max(-1, len(out) - 4096), -1):
        if struct.unpack('>I', out[k:k + 4])[0] == len(out) - k - 4 and k + 4 < len(out):
            return peak, out[k + 4:].decode('utf-16-be', 'replace').split('\n')[0]
    return peak, 'ended %d' % p.returncode


def main():
    folder = sys.argv[1]
    sizes = [int(a) for a in sys.argv[2:]] or [100, 250]
    program = os.path.join(folder, 'rv_sheet_read')
    with tempfile.TemporaryDirectory() as d:
        for mb in sizes:
            for name, open_, fill, close in KINDS:
                path = os.path.join(d, '%s_%d.xlsx' % (name, mb))
                book(path, open_, fill, close, mb)
                read = run([program, path, '0'])
                copy = run([program, path, 'copy', os.path.join(d, 'copy.xlsx')], texts())
                print('%-12s %4d MB  reader %5d MB %-10s copy %5d MB %s' % (name, mb, read[0], read[1], copy[0], copy[1]))
                sys.stdout.flush()
                os.remove(path)


main()

#!/usr/bin/python3
"""Small .xlsx packages whose array blocks lie over the same cells: a few
bytes of refs that would have the reader lay millions of block cells, for
measuring that the work stays within what the file earns, and books of many
blocks waiting for their rows at once, as writers lay arrays down columns.

Usage: make_block_books.py DIR
Writes into DIR (made if missing):
- masters-N.xlsx (N = 2, 100, 1,000, 10,000): row 1 holds N array masters,
  each over A1:A1048576;
- rows-N.xlsx (N = 1,000, 10,000): rows 1..N, each master A{i} over
  A{i}:A1048576;
- fits-16m.xlsx: one master over A1:P1000000 (16 million cells), the file
  padded with 1.3 MB of random bytes so that its size pays for them: the
  laying after the sheet's last row, for a cancel to reach;
- with python3-openpyxl and python3-xlsxwriter (the system python3),
  openpyxl-arrays-200x10000.xlsx and -300x5000.xlsx (openpyxl writes an
  array's master alone) and xlsxwriter-arrays-1000x1000.xlsx and
  -16000x100.xlsx (columns x rows; XlsxWriter pads a block's other cells
  with 0s), through make_column_books.py's writers.
Writes no other file, and none where DIR holds a file of one of those names
already: every file there is left as it is."""
import os
import random
import sys
import tempfile
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PACKAGE_REL = "http://schemas.openxmlformats.org/package/2006/relationships"


def book(path, rows_xml, padding=b""):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
                   "<Default Extension='rels' ContentType='application/vnd.openxmlformats-package.relationships+xml'/>"
                   "<Default Extension='xml' ContentType='application/xml'/><Override PartName='/xl/workbook.xml' "
                   "ContentType='application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml'/></Types>")
        z.writestr("_rels/.rels", f"<Relationships xmlns='{PACKAGE_REL}'><Relationship Id='rId1' "
                                  f"Type='{REL}/officeDocument' Target='xl/workbook.xml'/></Relationships>")
        z.writestr("xl/_rels/workbook.xml.rels", f"<Relationships xmlns='{PACKAGE_REL}'><Relationship Id='rId1' "
                                                 f"Type='{REL}/worksheet' Target='worksheets/sheet1.xml'/></Relationships>")
        z.writestr("xl/workbook.xml", f"<workbook xmlns='{MAIN}' xmlns:r='{REL}'><sheets>"
                                      "<sheet name='S' sheetId='1' r:id='rId1'/></sheets></workbook>")
        z.writestr("xl/worksheets/sheet1.xml", f"<worksheet xmlns='{MAIN}'><sheetData>{rows_xml}</sheetData></worksheet>")
        if padding:
            z.writestr("xl/padding.bin", padding)


def column_name(i):
    name = ""
    i += 1
    while i > 0:
        i, r = divmod(i - 1, 26)
        name = chr(65 + r) + name
    return name


def masters(path, n):
    cells = "".join(f"<c r='{column_name(i)}1'><f t='array' ref='A1:A1048576'>1</f><v>1</v></c>" for i in range(n))
    book(path, f"<row r='1'>{cells}</row>")


def rows(path, n):
    book(path, "".join(f"<row r='{i}'><c r='A{i}'><f t='array' ref='A{i}:A1048576'>1</f><v>1</v></c></row>"
                       for i in range(1, n + 1)))


def fits(path):
    book(path, "<row r='1'><c r='A1'><f t='array' ref='A1:P1000000'>1</f><v>1</v></c></row>",
         random.Random(5).randbytes(1300000))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    makers = {f"masters-{n}.xlsx": (lambda p, n=n: masters(p, n)) for n in (2, 100, 1000, 10000)}
    makers.update({f"rows-{n}.xlsx": (lambda p, n=n: rows(p, n)) for n in (1000, 10000)})
    makers["fits-16m.xlsx"] = fits
    try:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import make_column_books as columns
        for c, r in ((200, 10000), (300, 5000)):
            makers[f"openpyxl-arrays-{c}x{r}.xlsx"] = (
                lambda p, c=c, r=r: columns.openpyxl_array_columns(os.path.dirname(p), r, c, os.path.basename(p)[:-5]))
        for c, r in ((1000, 1000), (16000, 100)):
            makers[f"xlsxwriter-arrays-{c}x{r}.xlsx"] = (
                lambda p, c=c, r=r: columns.xlsxwriter_array_columns(os.path.dirname(p), r, c, False, False,
                                                                      os.path.basename(p)[:-5]))
    except ImportError:
        print("make_block_books.py: no python3-openpyxl or python3-xlsxwriter: the writers' books are left out",
              file=sys.stderr)
    os.makedirs(folder, exist_ok=True)
    taken = [n for n in makers if os.path.lexists(os.path.join(folder, n))]
    if taken:
        sys.exit("make_block_books.py: %s already holds %s, which it leaves as they are and so writes no books "
                 "there: name another folder (DIR) or move those files out" % (folder, ", ".join(taken)))
    # Each book is made in a folder of the script's own (the writers add a
    # twin beside it), then linked to its name: a link never replaces a file.
    with tempfile.TemporaryDirectory(dir=folder, prefix=".make_block_books-") as work:
        for name, make in makers.items():
            make(os.path.join(work, name))
            os.link(os.path.join(work, name), os.path.join(folder, name))


if __name__ == "__main__":
    main()

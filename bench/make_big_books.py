#!/usr/bin/python3
"""A folder of workbooks each of whose model holds 10-15 MB (40 bytes a row
and 12 a cell, the rows' cells in arrays of their own on the heap), so that
one worker reading them in turn frees a large model before every next read:
what that worker's heap does between the workbooks of one run.

Usage: make_big_books.py DIR [COUNT]
Writes into DIR (made if missing) three books and COUNT files in all
(default 20), copies of them in turn, named big-NNN-KIND.EXT:
- rows-4x16000x12.xls: four sheets of 16,000 rows of 12 numbers, no ROW
  records (Spreadsheet::WriteExcel, libspreadsheet-writeexcel-perl);
- rows-set-4x16000x12.xls: the same with a ROW record for every row;
- rows-65000x15.xlsx: 65,000 rows of 15 numbers (python3-xlsxwriter).
Writes no other file, and none where DIR holds a file of one of those names
already: every file there is left as it is."""
import os
import shutil
import subprocess
import sys
import tempfile

WRITEEXCEL = r"""
use strict;
use Spreadsheet::WriteExcel;
my ($name, $sheets, $rows, $columns, $setRow) = @ARGV;
my $book = Spreadsheet::WriteExcel->new($name) or die "cannot write $name";
for my $s (1 .. $sheets) {
  my $sheet = $book->add_worksheet();
  for my $r (0 .. $rows - 1) {
    $sheet->set_row($r, 15) if $setRow;
    $sheet->write_number($r, $_, ($r % 997) * ($_ + 2) + $s) for 0 .. $columns - 1;
  }
}
$book->close();
"""


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 20
    os.makedirs(folder, exist_ok=True)
    kinds = ("rows-4x16000x12.xls", "rows-set-4x16000x12.xls", "rows-65000x15.xlsx")
    names = [f"big-{i:03d}-{kinds[i % len(kinds)]}" for i in range(count)]
    taken = [n for n in names if os.path.lexists(os.path.join(folder, n))]
    if taken:
        sys.exit("make_big_books.py: %s already holds %s, which it leaves as they are and so writes no books "
                 "there: name another folder (DIR) or move those files out" % (folder, ", ".join(taken)))
    import xlsxwriter  # only once the folder is known to take the books

    with tempfile.TemporaryDirectory() as work:
        made = []
        for kind, set_row in (("rows-4x16000x12", "0"), ("rows-set-4x16000x12", "1")):
            path = os.path.join(work, kind + ".xls")
            subprocess.run(["perl", "-", path, "4", "16000", "12", set_row], input=WRITEEXCEL.encode(), check=True)
            made.append(path)
        path = os.path.join(work, "rows-65000x15.xlsx")
        book = xlsxwriter.Workbook(path, {"constant_memory": True})
        sheet = book.add_worksheet()
        for r in range(65000):
            for k in range(15):
                sheet.write_number(r, k, (r % 997) * (k + 2) + 1)
        book.close()
        made.append(path)
        for i, name in enumerate(names):
            # Made anew, never over a file that came meanwhile.
            with open(made[i % len(made)], "rb") as source, open(os.path.join(folder, name), "xb") as target:
                shutil.copyfileobj(source, target)


if __name__ == "__main__":
    main()

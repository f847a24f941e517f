#!/usr/bin/python3
"""Workbooks whose cells reach the reader a column at a time, as writers and
blocks laid down columns give them, each beside its value twin (the same
sheet with every cell a value cell showing the same text), for measuring
what a row that the cells keep coming back to holds while the sheet loads.

Usage: make_column_books.py DIR
Writes:
- openpyxl-array-columns.xlsx: a number column and 100 array formulas, each
  over its column of 100,000 rows; openpyxl writes the masters alone.
- openpyxl-array-columns-20000.xlsx: the same over 20,000 rows.
- xlsxwriter-array-columns-ROWSxCOLS.xlsx: one array formula a column, its
  result cached (XlsxWriter pads the other cells of a block with 0s), at
  20,000 x 60 and 50,000 x 100; xlsxwriter-dynamic-columns-20000x60.xlsx the
  same as Excel 365's spilled arrays.
- libreoffice-array-columns-20000x60.xlsx: LibreOffice's save of the
  20,000 x 60 book (left out without soffice).
- spill-values-20000x100.xlsx: spilled arrays down 100 columns of 20,000
  rows with every spilled value given, as Excel 365 saves them.
- xlsxwriter-two-row-arrays-16384.xlsx: 16,384 arrays of two rows side by
  side in row 1: each master lays a cell into row 2 before the next is read,
  so the cells go back and forth between the two rows.
- writeexcel-columns-4000x250.xls and writeexcel-rows-4000x250.xls: a sheet
  filled column by column by Spreadsheet::WriteExcel (which writes cells in
  the order the program gives them) and the same cells row by row (left out
  without libspreadsheet-writeexcel-perl).
- At row counts where the rows' room falls badly: openpyxl's arrays
  119 x 100,000, 63 x 100,000 and 119 x 50,000; XlsxWriter's arrays
  50,000 x 120 and dynamic arrays 30,000 x 136; spill-values-50000x120.xlsx;
  WriteExcel's 16,000 x 249 in five orders (columns, rows, set_row first,
  set_row before each row's first cell, write_col) and 65,536 x 256 by
  columns.
- xlsxwriter-column-a-then-rows-100000x50.xlsx: a dynamic array down column
  A, then each row's 50 numbers (no twin).
- Lists of one number a row, their ROW records in blocks of 32 before the
  cells: LibreOffice's .xls of 65,536 and 65,000 rows (left out without
  soffice), gnumeric's BIFF5 of 16,384 (left out without ssconvert) and a
  raw BIFF2 worksheet of 16,384.
Each .xlsx but the last ones has a -values twin. Needs python3-openpyxl and python3-xlsxwriter
(the system python3); the .xls books libspreadsheet-writeexcel-perl and
libole-storage-lite-perl."""
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl
import xlsxwriter
from xlsxwriter.utility import xl_col_to_name


def value_at(r, k):
    return (r % 97) * (k + 2) + 1


def openpyxl_array_columns(folder, rows, columns, name):
    book = openpyxl.Workbook()
    sheet = book.active
    for r in range(1, rows + 1):
        sheet.cell(row=r, column=1, value=r)
    for k in range(columns):
        letter = openpyxl.utils.get_column_letter(2 + k)
        ref = f"{letter}1:{letter}{rows}"
        # openpyxl 3.0 marks an array formula through the sheet's formula
        # attributes.
        sheet[f"{letter}1"] = f"=ROW({ref})*{k + 2}"
        sheet.formula_attributes[f"{letter}1"] = {"t": "array", "ref": ref}
    book.save(os.path.join(folder, f"{name}.xlsx"))
    # A formula never calculated shows as 0 in this reader, the array's other
    # cells too: the twin says so.
    twin = xlsxwriter.Workbook(os.path.join(folder, f"{name}-values.xlsx"), {"constant_memory": True})
    sheet = twin.add_worksheet()
    for r in range(rows):
        sheet.write_number(r, 0, r + 1)
        for k in range(columns):
            sheet.write_number(r, 1 + k, 0)
    twin.close()


def xlsxwriter_array_columns(folder, rows, columns, dynamic, spill_values, name):
    twin = xlsxwriter.Workbook(os.path.join(folder, f"{name}-values.xlsx"), {"constant_memory": True})
    sheet = twin.add_worksheet()
    for r in range(rows):
        for k in range(columns):
            sheet.write_number(r, k, value_at(r, k) if (r == 0 or spill_values) else 0)
    twin.close()
    book = xlsxwriter.Workbook(os.path.join(folder, f"{name}.xlsx"))
    sheet = book.add_worksheet()
    for k in range(columns):
        letter = xl_col_to_name(k)
        formula = f"=MOD(ROW({letter}1:{letter}{rows})-1,97)*{k + 2}+1"
        if dynamic:
            sheet.write_dynamic_array_formula(0, k, rows - 1, k, formula, None, value_at(0, k))
        else:
            sheet.write_array_formula(0, k, rows - 1, k, "{" + formula + "}", None, value_at(0, k))
        if spill_values:
            # Excel 365 gives every spilled cell its value.
            for r in range(1, rows):
                sheet.write_number(r, k, value_at(r, k))
    book.close()


def xlsxwriter_two_row_arrays(folder, columns, name):
    twin = xlsxwriter.Workbook(os.path.join(folder, f"{name}-values.xlsx"), {"constant_memory": True})
    sheet = twin.add_worksheet()
    for r in range(2):
        for k in range(columns):
            sheet.write_number(r, k, k + 1 if r == 0 else 0)
    twin.close()
    book = xlsxwriter.Workbook(os.path.join(folder, f"{name}.xlsx"))
    sheet = book.add_worksheet()
    for k in range(columns):
        letter = xl_col_to_name(k)
        sheet.write_array_formula(0, k, 1, k, f"{{=ROW({letter}1:{letter}2)*0+{k + 1}}}", None, k + 1)
    book.close()


def save_with_libreoffice(source, folder, name):
    soffice = shutil.which("soffice")
    if soffice is None:
        print(f"soffice not found: {name} left out")
        return
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([soffice, f"-env:UserInstallation=file://{work}/profile", "--headless", "--convert-to",
                        "xlsx:Calc MS Excel 2007 XML", "--outdir", work, source], check=True,
                       stdout=subprocess.DEVNULL)
        made = os.path.join(work, os.path.splitext(os.path.basename(source))[0] + ".xlsx")
        shutil.move(made, os.path.join(folder, name))


# Orders: rows; columns; columns after a ROW record for every row
# (set_row first); columns with each row's ROW record just before its first
# cell (set_row before each row); columns by write_col.
WRITEEXCEL = r"""
use strict;
use Spreadsheet::WriteExcel;
my ($name, $rows, $columns, $order) = @ARGV;
my $book = Spreadsheet::WriteExcel->new($name) or die "cannot write $name";
my $sheet = $book->add_worksheet();
my $value = sub {
  my ($r, $c) = @_;
  return ($c % 2) ? "t" . (($r * 7 + $c) % 500) : ($r % 97) * ($c + 2) + 1;
};
my $cell = sub {
  my ($r, $c) = @_;
  if ($c % 2) { $sheet->write_string($r, $c, $value->($r, $c)); }
  else { $sheet->write_number($r, $c, $value->($r, $c)); }
};
if ($order eq "rows") { for my $r (0 .. $rows - 1) { $cell->($r, $_) for 0 .. $columns - 1; } }
elsif ($order eq "write_col") {
  for my $c (0 .. $columns - 1) { $sheet->write_col(0, $c, [map { $value->($_, $c) } 0 .. $rows - 1]); }
} else {
  if ($order eq "set_row-first") { $sheet->set_row($_, 15) for 0 .. $rows - 1; }
  for my $c (0 .. $columns - 1) {
    for my $r (0 .. $rows - 1) {
      $sheet->set_row($r, 15) if $order eq "set_row-each" && $c == 0;
      $cell->($r, $c);
    }
  }
}
$book->close();
"""


def have_writeexcel():
    if subprocess.run(["perl", "-MSpreadsheet::WriteExcel", "-e", "1"], stderr=subprocess.DEVNULL).returncode != 0:
        print("Spreadsheet::WriteExcel not found: the .xls books left out")
        return False
    return True


def writeexcel_books(folder, rows, columns, orders=("columns", "rows")):
    if not have_writeexcel():
        return
    for order in orders:
        name = os.path.join(folder, f"writeexcel-{order}-{rows}x{columns}.xls")
        subprocess.run(["perl", "-", name, str(rows), str(columns), order], input=WRITEEXCEL.encode(), check=True)


def xlsxwriter_column_a_then_rows(folder, rows, numbers, name):
    """A dynamic array down column A, then each row's own numbers: the
    reader lays the block's cell in every row before the row's cells come,
    all in one visit."""
    book = xlsxwriter.Workbook(os.path.join(folder, f"{name}.xlsx"))
    sheet = book.add_worksheet()
    sheet.write_dynamic_array_formula(0, 0, rows - 1, 0, f"=SEQUENCE({rows})", None, 1)
    for r in range(rows):
        for k in range(numbers):
            sheet.write_number(r, 1 + k, value_at(r, k))
    book.close()


def one_column_lists(folder):
    """Lists of one number a row, as LibreOffice saves them (.xls, BIFF8
    and BIFF5, ROW records in blocks of 32 before their cells), and a raw
    BIFF2 worksheet laid out the same way."""
    def write_list(work, rows):
        csv = os.path.join(work, "list.csv")
        with open(csv, "w") as f:
            f.writelines(f"{(r % 997) * 3 + 1}\n" for r in range(rows))
        return csv

    soffice = shutil.which("soffice")
    if soffice is None:
        print("soffice not found: LibreOffice's lists left out")
    else:
        for rows in (65536, 65000):
            with tempfile.TemporaryDirectory() as work:
                csv = write_list(work, rows)
                subprocess.run([soffice, f"-env:UserInstallation=file://{work}/profile", "--headless",
                                "--convert-to", "xls:MS Excel 97", "--outdir", work, csv], check=True,
                               stdout=subprocess.DEVNULL)
                shutil.move(os.path.join(work, "list.xls"), os.path.join(folder, f"libreoffice-list-{rows}.xls"))
    # LibreOffice writes no BIFF5 any more; gnumeric's ssconvert does.
    ssconvert = shutil.which("ssconvert")
    if ssconvert is None:
        print("ssconvert not found: the BIFF5 list left out")
    else:
        with tempfile.TemporaryDirectory() as work:
            csv = write_list(work, 16384)
            subprocess.run([ssconvert, "-T", "Gnumeric_Excel:excel_biff7", csv,
                            os.path.join(folder, "gnumeric-biff5-list-16384.xls")], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    import struct

    def record(rid, data):
        return struct.pack("<HH", rid, len(data)) + data

    rows = 16384
    out = [record(0x0009, struct.pack("<HH", 2, 0x10)), record(0x0000, struct.pack("<HHHH", 0, rows, 0, 1))]
    for block in range(0, rows, 32):
        for r in range(block, block + 32):
            out.append(record(0x0008, struct.pack("<HHHHHBH", r, 0, 1, 0xFF, 0, 0, 0)))
        for r in range(block, block + 32):
            out.append(record(0x0003, struct.pack("<HH3sd", r, 0, bytes(3), float((r % 997) * 3 + 1))))
    out.append(record(0x000A, b""))
    with open(os.path.join(folder, "biff2-list-16384.xls"), "wb") as f:
        f.write(b"".join(out))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    openpyxl_array_columns(folder, 100000, 100, "openpyxl-array-columns")
    openpyxl_array_columns(folder, 20000, 100, "openpyxl-array-columns-20000")
    for rows, columns in ((20000, 60), (50000, 100)):
        xlsxwriter_array_columns(folder, rows, columns, False, False, f"xlsxwriter-array-columns-{rows}x{columns}")
    xlsxwriter_array_columns(folder, 20000, 60, True, False, "xlsxwriter-dynamic-columns-20000x60")
    save_with_libreoffice(os.path.join(folder, "xlsxwriter-array-columns-20000x60.xlsx"), folder,
                          "libreoffice-array-columns-20000x60.xlsx")
    xlsxwriter_array_columns(folder, 20000, 100, True, True, "spill-values-20000x100")
    xlsxwriter_two_row_arrays(folder, 16384, "xlsxwriter-two-row-arrays-16384")
    writeexcel_books(folder, 4000, 250)
    # Row counts at which the rows' room fell badly for an eighth of room.
    openpyxl_array_columns(folder, 100000, 119, "openpyxl-array-columns-119x100000")
    openpyxl_array_columns(folder, 100000, 63, "openpyxl-array-columns-63x100000")
    openpyxl_array_columns(folder, 50000, 119, "openpyxl-array-columns-119x50000")
    xlsxwriter_array_columns(folder, 50000, 120, False, False, "xlsxwriter-array-columns-50000x120")
    xlsxwriter_array_columns(folder, 30000, 136, True, False, "xlsxwriter-dynamic-columns-30000x136")
    xlsxwriter_array_columns(folder, 50000, 120, True, True, "spill-values-50000x120")
    writeexcel_books(folder, 16000, 249, ("columns", "rows", "set_row-first", "set_row-each", "write_col"))
    writeexcel_books(folder, 65536, 256, ("columns",))
    xlsxwriter_column_a_then_rows(folder, 100000, 50, "xlsxwriter-column-a-then-rows-100000x50")
    one_column_lists(folder)


if __name__ == "__main__":
    main()

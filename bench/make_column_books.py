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
Each .xlsx has a -values twin. Needs python3-openpyxl and python3-xlsxwriter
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


WRITEEXCEL = r"""
use strict;
use Spreadsheet::WriteExcel;
my ($name, $rows, $columns, $by_column) = @ARGV;
my $book = Spreadsheet::WriteExcel->new($name) or die "cannot write $name";
my $sheet = $book->add_worksheet();
my $cell = sub {
  my ($r, $c) = @_;
  if ($c % 2) { $sheet->write_string($r, $c, "t" . (($r * 7 + $c) % 500)); }
  else { $sheet->write_number($r, $c, ($r % 97) * ($c + 2) + 1); }
};
if ($by_column) { for my $c (0 .. $columns - 1) { $cell->($_, $c) for 0 .. $rows - 1; } }
else { for my $r (0 .. $rows - 1) { $cell->($r, $_) for 0 .. $columns - 1; } }
$book->close();
"""


def writeexcel_books(folder, rows, columns):
    if subprocess.run(["perl", "-MSpreadsheet::WriteExcel", "-e", "1"], stderr=subprocess.DEVNULL).returncode != 0:
        print("Spreadsheet::WriteExcel not found: the .xls books left out")
        return
    for by_column, kind in ((True, "columns"), (False, "rows")):
        name = os.path.join(folder, f"writeexcel-{kind}-{rows}x{columns}.xls")
        subprocess.run(["perl", "-", name, str(rows), str(columns), "1" if by_column else "0"],
                       input=WRITEEXCEL.encode(), check=True)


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


if __name__ == "__main__":
    main()

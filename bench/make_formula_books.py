#!/usr/bin/python3
"""Formula workbooks as ordinary writers make them, each beside its value twin
(the same sheet with every formula cell a value cell showing the same text),
for measuring what a formula cell costs the reader against a value cell.

Usage: make_formula_books.py DIR ROWS [ROWS ...]
Writes, for each ROWS: openpyxl-ROWS.xlsx (a number and 10 formula columns,
no cached results), xlsxwriter-text-ROWS.xlsx (10 formula columns with text
results), xlsxwriter-long-ROWS.xlsx (9 formulas of about 100 characters with
number results), xlsxwriter-arrays-ROWS.xlsx (a number and 10 one-cell dynamic
arrays with their results), and each one's -values twin. Needs python3-openpyxl and
python3-xlsxwriter (the system python3)."""
import os
import sys

import openpyxl
import xlsxwriter

LONG = ("IF(ISNUMBER(A{r}),ROUND(A{r}*2+SUM($A$1:$A$10)/MAX(1,COUNT($A$1:$A$10)),2),0)"
        "+IFERROR(MATCH(A{r},$A$1:$A$100,0),0)+{k}")


def openpyxl_books(folder, rows):
    for twin in (False, True):
        book = openpyxl.Workbook(write_only=True)
        sheet = book.create_sheet()
        for r in range(1, rows + 1):
            # A formula never calculated shows as 0 in this reader; its twin says so.
            sheet.append([r] + [0 if twin else f"=A{r}*{k}+1" for k in range(2, 12)])
        book.save(os.path.join(folder, f"openpyxl-{rows}{'-values' if twin else ''}.xlsx"))


def xlsxwriter_books(folder, rows):
    for twin in (False, True):
        name = os.path.join(folder, f"xlsxwriter-text-{rows}{'-values' if twin else ''}.xlsx")
        book = xlsxwriter.Workbook(name, {"constant_memory": True})
        sheet = book.add_worksheet()
        for r in range(rows):
            for k in range(10):
                text = f"grade {r % 7} band {k}"
                if twin:
                    sheet.write_string(r, k, text)
                else:
                    sheet.write_formula(r, k, f'=IF(K{r + 1}>=0,"{text}","none")', None, text)
        book.close()
        name = os.path.join(folder, f"xlsxwriter-long-{rows}{'-values' if twin else ''}.xlsx")
        book = xlsxwriter.Workbook(name, {"constant_memory": True})
        sheet = book.add_worksheet()
        for r in range(rows):
            sheet.write_number(r, 0, r + 1)
            for k in range(1, 10):
                value = (r + 1) * 2 + k
                if twin:
                    sheet.write_number(r, k, value)
                else:
                    sheet.write_formula(r, k, "=" + LONG.format(r=r + 1, k=k), None, value)
        book.close()


def xlsxwriter_arrays(folder, rows):
    """A number and 10 dynamic-array formulas of one cell a row, results cached."""
    for twin in (False, True):
        name = os.path.join(folder, f"xlsxwriter-arrays-{rows}{'-values' if twin else ''}.xlsx")
        book = xlsxwriter.Workbook(name, {"constant_memory": True})
        sheet = book.add_worksheet()
        for r in range(rows):
            sheet.write_number(r, 0, r + 1)
            for k in range(1, 11):
                value = len(str(r + 1)) * (k + 1)
                if twin:
                    sheet.write_number(r, k, value)
                else:
                    sheet.write_dynamic_array_formula(r, k, r, k, f"=LEN(A{r + 1}:A{r + 1})*{k + 1}", None, value)
        book.close()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for rows in map(int, sys.argv[2:]):
        openpyxl_books(folder, rows)
        xlsxwriter_books(folder, rows)
        xlsxwriter_arrays(folder, rows)


if __name__ == "__main__":
    main()

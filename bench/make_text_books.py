#!/usr/bin/python3
"""Workbooks of texts as ordinary writers make them, for kestrane-text.

Usage: make_text_books.py DIR
Writes:
- shared-100-1m.xlsx: 100,000 rows of 10 cells, each one of 100 shared texts
  of some 30 characters (XlsxWriter); shared-100-65k.xlsx the same in 65,000
  rows, and its LibreOffice save shared-100-65k.xls: a text shown by many cells.
- long-first-*.xlsx: a first text of 32,767 Chinese characters (a cell's
  longest), then a short one, by XlsxWriter (shared strings, and inline in
  constant_memory mode) and openpyxl, and LibreOffice's saves of the first
  as .xlsx and .xls.
- bold-20k.xls, cjk-25k.xls: LibreOffice's saves of 20,000 texts with a bold
  first word (two formatting runs each) and of 25,000 distinct CJK texts.
Needs python3-xlsxwriter and python3-openpyxl (the system python3); the
LibreOffice saves need soffice (libreoffice-calc-nogui) and are left out
without it."""
import os
import shutil
import subprocess
import sys
import tempfile

import openpyxl
import xlsxwriter

LONG = "\u6c49" * 32767


def shared_texts(path, rows):
    texts = [f"shared text number {i} of the list" for i in range(100)]
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet()
    for r in range(rows):
        for c in range(10):
            sheet.write_string(r, c, texts[(r * 7 + c) % 100])
    book.close()


def long_first(path, constant_memory):
    book = xlsxwriter.Workbook(path, {"constant_memory": constant_memory})
    sheet = book.add_worksheet()
    sheet.write_string(0, 0, LONG)
    sheet.write_string(1, 0, "short")
    book.close()


def bold_first_words(path, rows):
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet()
    bold = book.add_format({"bold": True})
    for r in range(rows):
        sheet.write_rich_string(r, 0, bold, "bold", f" word {r}")
    book.close()


def cjk_texts(path, rows):
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet()
    for r in range(rows):
        sheet.write_string(r, 0, f"\u4e2d\u6587\u6587\u672c{r}\u53f7")
    book.close()


def save_with_libreoffice(source, folder, extension, name):
    soffice = shutil.which("soffice")
    if soffice is None:
        print(f"soffice not found: {name} left out")
        return
    with tempfile.TemporaryDirectory() as work:
        filter_name = "xls:MS Excel 97" if extension == "xls" else "xlsx:Calc MS Excel 2007 XML"
        subprocess.run([soffice, f"-env:UserInstallation=file://{work}/profile", "--headless", "--convert-to",
                        filter_name, "--outdir", work, source], check=True, stdout=subprocess.DEVNULL)
        made = os.path.join(work, os.path.splitext(os.path.basename(source))[0] + "." + extension)
        shutil.move(made, os.path.join(folder, name))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    shared_texts(os.path.join(folder, "shared-100-1m.xlsx"), 100000)
    shared_texts(os.path.join(folder, "shared-100-65k.xlsx"), 65000)
    save_with_libreoffice(os.path.join(folder, "shared-100-65k.xlsx"), folder, "xls", "shared-100-65k.xls")
    long_first(os.path.join(folder, "long-first-xlsxwriter.xlsx"), False)
    long_first(os.path.join(folder, "long-first-constant-memory.xlsx"), True)
    book = openpyxl.Workbook()
    book.active["A1"] = LONG
    book.active["A2"] = "short"
    book.save(os.path.join(folder, "long-first-openpyxl.xlsx"))
    for extension in ("xlsx", "xls"):
        save_with_libreoffice(os.path.join(folder, "long-first-xlsxwriter.xlsx"), folder, extension,
                              f"long-first-libreoffice.{extension}")
    with tempfile.TemporaryDirectory() as work:
        bold_first_words(os.path.join(work, "bold-20k.xlsx"), 20000)
        save_with_libreoffice(os.path.join(work, "bold-20k.xlsx"), folder, "xls", "bold-20k.xls")
        cjk_texts(os.path.join(work, "cjk-25k.xlsx"), 25000)
        save_with_libreoffice(os.path.join(work, "cjk-25k.xlsx"), folder, "xls", "cjk-25k.xls")


if __name__ == "__main__":
    main()

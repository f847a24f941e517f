#!/usr/bin/python3
"""Writes the packages preview_rows_qbench passes rows of: a small .docx,
and .docx packages of many small entries whose central directory takes a
zip reader long to read (a cancel is not looked at meanwhile):
  /usr/bin/python3 bench/make_preview_packages.py DIR
DIR/small.docx, DIR/entries100k.docx (about 10 MB) and DIR/entries400k.docx
(about 41 MB).
"""
import os
import sys
import zipfile

TYPES = ('<?xml version="1.0" encoding="UTF-8"?>'
         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="xml" ContentType="application/xml"/></Types>')


def document(text):
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
            '<w:body><w:p><w:r><w:t>' + text + '</w:t></w:r></w:p></w:body></w:document>')


def write(path, entries, text):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr("[Content_Types].xml", TYPES)
        z.writestr("word/document.xml", document(text))
        for i in range(entries):
            z.writestr("m/%05x" % i, "%010d" % i)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "small.docx"), 0, "a small document with a hit")
    write(os.path.join(out, "entries100k.docx"), 100000, "many entries hit")
    write(os.path.join(out, "entries400k.docx"), 400000, "many entries hit")


if __name__ == "__main__":
    main()

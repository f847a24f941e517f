#!/usr/bin/python3
"""Writes the seeds of xls_getter_fuzz (the load that keeps a formula's
result alone, as the text getter reads): .xlsx blocks in every form writers
give their cells (arrays, dynamic arrays, data tables, openpyxl's masters
alone, LibreOffice's empty texts), a shared-string table with runs, a
phonetic block and a long first text, and beside them the .xls fixtures
whose formulas and string table run over CONTINUE records.
Run: python3 fuzz/corpus/make_getter_seeds.py
"""
import os
import shutil
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "xls_getter_fuzz")
FIXTURES = os.path.join(HERE, "..", "..", "tests", "fixtures", "xls")
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"

STYLES = (f'<styleSheet xmlns="{MAIN}"><numFmts><numFmt numFmtId="164" formatCode="0;-0;&quot;zero&quot;"/>'
          '</numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="2" applyNumberFormat="1"/>'
          '<xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="14" applyNumberFormat="1"/></cellXfs>'
          '</styleSheet>')


def package(path, sheet_data, strings):
    parts = {
        "[Content_Types].xml":
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>',
        "_rels/.rels": f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/officeDocument" '
                       'Target="xl/workbook.xml"/></Relationships>',
        "xl/_rels/workbook.xml.rels":
            f'<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/worksheet" '
            f'Target="worksheets/sheet1.xml"/><Relationship Id="rS" Type="{REL}/sharedStrings" '
            f'Target="sharedStrings.xml"/><Relationship Id="rT" Type="{REL}/styles" Target="styles.xml"/>'
            '</Relationships>',
        "xl/workbook.xml": f'<workbook xmlns="{MAIN}" xmlns:r="{REL}"><sheets><sheet name="Sheet1" sheetId="1" '
                           'r:id="rId1"/></sheets></workbook>',
        "xl/styles.xml": STYLES,
        "xl/sharedStrings.xml": f'<sst xmlns="{MAIN}">{strings}</sst>',
        "xl/worksheets/sheet1.xml": f'<worksheet xmlns="{MAIN}"><sheetData>{sheet_data}</sheetData></worksheet>',
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


def at(xml, row):
    return xml.replace("@", str(row))


def blocks():
    masters = [
        '<c r="A@" s="1"><f t="array" ref="A@:C@">D@:F@*2</f><v>5</v></c>',
        '<c r="A@" s="1" cm="1"><f t="array" ref="A@:C@">SEQUENCE(1,3,5,0)</f><v>5</v></c>',
        '<c r="A@" s="1"><f t="dataTable" ref="A@:C@" dt2D="0" dtr="1" r1="D1"/><v>5</v></c>',
    ]
    forms = ['<c r="B@"/>', '<c r="B@" s="1"/>', '<c r="B@" s="2" t="n"></c>', '<c r="B@" s="3"><v></v></c>',
             '<c r="B@" s="1" t="s"><v></v></c>', '<c r="B@" s="1"><f>A@*2</f></c>',
             '<c r="B@" s="1" t="str"><v></v></c>', '<c r="B@" s="1" t="str"><f>""</f><v></v></c>',
             '<c r="B@" s="1" t="s"><v>1</v></c>', '<c r="B@" s="1"><v>7</v></c>',
             '<c r="B@" t="str"><f>"y"</f><v>y</v></c>', '<c r="B@" t="b"><v>1</v></c>']
    rows, row = [], 1
    for master in masters:
        for form in forms:
            rows.append(at(f'<row r="@">{master}{form}</row>', row))
            row += 1
    # openpyxl's arrays down columns, the masters alone, over a column of
    # numbers; LibreOffice's array of empty texts.
    first = row
    rows.append(f'<row r="{first}"><c r="A{first}"><v>1</v></c>'
                f'<c r="B{first}" s="1"><f t="array" ref="B{first}:B{first + 5}">A{first}:A{first + 5}*2</f><v></v></c>'
                f'<c r="C{first}" t="str"><f t="array" ref="C{first}:C{first + 5}">IF(A{first}:A{first + 5}&gt;2,'
                f'A{first}:A{first + 5},&quot;&quot;)</f><v></v></c></row>')
    for r in range(first + 1, first + 6):
        rows.append(f'<row r="{r}"><c r="A{r}"><v>{r}</v></c><c r="C{r}" t="str"><v></v></c></row>')
    # The same across a row, so that a row's cells past its fourth are empty
    # texts.
    r = first + 6
    rows.append(f'<row r="{r}"><c r="A{r}" t="str"><f t="array" ref="A{r}:H{r}">IF(A1:H1&gt;99,1,&quot;&quot;)'
                '</f><v></v></c>' + "".join(f'<c r="{c}{r}" t="str"><v></v></c>' for c in "BCDEFGH") + '</row>')
    strings = '<si><t>x</t></si><si><t></t></si>'
    package(os.path.join(OUT, "blocks.xlsx"), "".join(rows), strings)


def strings():
    si = ['<si><t>' + "long text " * 400 + '</t></si>',
          '<si><r><rPr><b/></rPr><t>bold</t></r><r><t xml:space="preserve"> plain</t></r></si>',
          '<si><t>漢字</t><rPh sb="0" eb="2"><t>かんじ</t></rPh><phoneticPr fontId="1"/></si>',
          '<si><t></t></si>', '<si><t>宽字符文本</t></si>']
    rows = []
    for r in range(1, 11):
        cells = "".join(f'<c r="{c}{r}" t="s"><v>{(r + i) % len(si)}</v></c>' for i, c in enumerate("ABC"))
        cells += f'<c r="D{r}" t="inlineStr"><is><t>inline {r}</t></is></c>'
        rows.append(f'<row r="{r}">{cells}</row>')
    package(os.path.join(OUT, "strings.xlsx"), "".join(rows), "".join(si))


def main():
    os.makedirs(OUT, exist_ok=True)
    blocks()
    strings()
    shutil.copy(os.path.join(FIXTURES, "workbook.xls"), os.path.join(OUT, "workbook.xls"))
    shutil.copy(os.path.join(HERE, "xls_fuzz", "records.xls"), os.path.join(OUT, "records.xls"))


if __name__ == "__main__":
    main()

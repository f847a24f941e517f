#!/usr/bin/python3
"""Writes a set of .doc and .ppt files made by LibreOffice from generated
flat ODF text, for comparing extractors on real files:
  /usr/bin/python3 bench/make_office_set.py DIR
Needs soffice (libreoffice-writer-nogui, libreoffice-impress-nogui) on the
machine that runs it; nothing in the build or the tests depends on it.
"""
import os
import random
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures", "office"))
import cfb  # noqa: E402

WORDS = ("search document kestrane office binary reader sector paragraph quarterly report "
         "revenue meeting project schedule café naïve résumé 搜索 文档 中文 文本 报告 会议 "
         "项目 进度 数据 系统").split()
NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.3"')


def sentence(rng, n):
    return escape(" ".join(rng.choice(WORDS) for _ in range(n)))


def document(rng, paragraphs):
    body = []
    for i in range(paragraphs):
        if i % 12 == 5:
            body.append('<text:p>%s <text:a xlink:type="simple" xlink:href="http://example.com/%d">'
                        '%s</text:a> %s</text:p>' % (sentence(rng, 8), i, sentence(rng, 3),
                                                     sentence(rng, 8)))
        elif i % 25 == 10:
            rows = "".join(
                "<table:table-row>%s</table:table-row>" % "".join(
                    '<table:table-cell office:value-type="string"><text:p>%s</text:p>'
                    "</table:table-cell>" % sentence(rng, 3) for _ in range(3))
                for _ in range(4))
            body.append('<table:table table:name="T%d"><table:table-column '
                        'table:number-columns-repeated="3"/>%s</table:table>' % (i, rows))
        else:
            body.append("<text:p>%s</text:p>" % sentence(rng, rng.randint(15, 60)))
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document %s '
            'office:mimetype="application/vnd.oasis.opendocument.text"><office:body>'
            "<office:text>%s</office:text></office:body></office:document>" % (NS, "".join(body)))


def presentation(rng, slides):
    pages = []
    for i in range(slides):
        items = "".join("<text:p>%s</text:p>" % sentence(rng, rng.randint(5, 15))
                        for _ in range(rng.randint(3, 6)))
        pages.append(
            '<draw:page draw:name="p%d">'
            '<draw:frame presentation:class="title" svg:x="2cm" svg:y="1cm" svg:width="24cm" '
            'svg:height="3cm"><draw:text-box><text:p>%s</text:p></draw:text-box></draw:frame>'
            '<draw:frame presentation:class="outline" svg:x="2cm" svg:y="5cm" svg:width="24cm" '
            'svg:height="12cm"><draw:text-box>%s</draw:text-box></draw:frame>'
            '<presentation:notes><draw:frame presentation:class="notes" svg:x="2cm" svg:y="14cm" '
            'svg:width="17cm" svg:height="10cm"><draw:text-box><text:p>%s</text:p></draw:text-box>'
            "</draw:frame></presentation:notes></draw:page>"
            % (i, sentence(rng, 5), items, sentence(rng, 20)))
    return ('<?xml version="1.0" encoding="UTF-8"?><office:document %s '
            'office:mimetype="application/vnd.oasis.opendocument.presentation"><office:body>'
            "<office:presentation>%s</office:presentation></office:body></office:document>"
            % (NS, "".join(pages)))


def convert(sources, fmt, out):
    profile = tempfile.mkdtemp(prefix="kestrane-lo-")
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + profile,
                    "--convert-to", fmt, "--outdir", out] + sources,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = random.Random(20261212)
    src = tempfile.mkdtemp(prefix="kestrane-set-")
    docs, ppts = [], []
    for i in range(30):
        p = os.path.join(src, "real%02d.fodt" % i)
        with open(p, "w", encoding="utf-8") as f:
            f.write(document(rng, 20 + i * 25))
        docs.append(p)
    for i in range(30):
        p = os.path.join(src, "real%02d.fodp" % i)
        with open(p, "w", encoding="utf-8") as f:
            f.write(presentation(rng, 3 + i * 2))
        ppts.append(p)
    convert(docs, 'doc:MS Word 97', out)
    convert(ppts, 'ppt:MS PowerPoint 97', out)
    # soffice exits with 0 when it cannot load a source (its writer or
    # impress part not installed): a set short of files would be compared
    # as a whole one.
    for sources, ext in ((docs, ".doc"), (ppts, ".ppt")):
        made = [os.path.join(out, os.path.splitext(os.path.basename(s))[0] + ext) for s in sources]
        missing = [m for m in made if not os.path.isfile(m)]
        if missing:
            for m in made:
                if os.path.isfile(m):
                    os.remove(m)
            sys.exit("make_office_set.py: soffice wrote %d of %d %s files (it needs "
                     "libreoffice-writer-nogui and libreoffice-impress-nogui)"
                     % (len(made) - len(missing), len(made), ext))
    # The presentation export adds a large preview picture; drop it.
    for name in os.listdir(out):
        if name.endswith(".ppt"):
            path = os.path.join(out, name)
            with open(path, "rb") as f:
                streams = cfb.read_streams(f.read())
            with open(path, "wb") as f:
                f.write(cfb.write_streams(
                    [(n, b) for n, b in streams if n != "\x05SummaryInformation"]))


if __name__ == "__main__":
    main()

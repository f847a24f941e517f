#!/usr/bin/python3
"""Writes a set of .doc and .ppt files made by LibreOffice from generated
flat ODF text, for comparing extractors on real files:
  /usr/bin/python3 bench/make_office_set.py DIR
Needs soffice (libreoffice-writer-nogui, libreoffice-impress-nogui) on the
machine that runs it; nothing in the build depends on it. It writes only
files of its own (real00.doc ... real29.ppt), and only when DIR holds none of
those names; every other file in DIR is left as it is.
"""
import os
import random
import shutil
import struct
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


def convert(sources, fmt, out, profile):
    subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + profile,
                    "--convert-to", fmt, "--outdir", out] + sources,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def without_preview(path):
    """The deck at path without the large preview picture the presentation
    export adds, or None when the writer cannot hold its streams: built in
    memory, so that nothing is written before the whole file is known."""
    with open(path, "rb") as f:
        streams = cfb.read_streams(f.read())
    try:
        return cfb.write_streams([(n, b) for n, b in streams if n != "\x05SummaryInformation"])
    except (AssertionError, struct.error):
        return None


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    names = ["real%02d%s" % (i, ext) for ext in (".doc", ".ppt") for i in range(30)]
    taken = [n for n in names if os.path.lexists(os.path.join(out, n))]
    if taken:
        sys.exit("make_office_set.py: %s already holds %s, which it leaves as they are and so writes "
                 "no set there: name another folder (DIR) or move those files out"
                 % (out, ", ".join(taken)))
    others = [n for n in os.listdir(out) if n not in names]
    rng = random.Random(20261212)
    # The sources and LibreOffice's profile go into a folder of the script's
    # own outside DIR; the set is written into one inside DIR (the same file
    # system), then each file is linked to its name, which fails rather than
    # writes over a file that came meanwhile.
    work = tempfile.mkdtemp(prefix="kestrane-set-")
    made_here = tempfile.mkdtemp(prefix=".make_office_set-", dir=out)
    linked = []
    try:
        src = os.path.join(work, "src")
        os.mkdir(src)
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
        profile = os.path.join(work, "profile")
        convert(docs, 'doc:MS Word 97', made_here, profile)
        convert(ppts, 'ppt:MS PowerPoint 97', made_here, profile)
        # soffice exits with 0 when it cannot load a source (its writer or
        # impress part not installed): a set short of files would be compared
        # as a whole one.
        missing = [n for n in names if not os.path.isfile(os.path.join(made_here, n))]
        if missing:
            sys.exit("make_office_set.py: soffice wrote %d of %d files (it needs "
                     "libreoffice-writer-nogui and libreoffice-impress-nogui)"
                     % (len(names) - len(missing), len(names)))
        # The presentation export adds a large preview picture; drop it.
        for n in names:
            if n.endswith(".ppt"):
                path = os.path.join(made_here, n)
                data = without_preview(path)
                if data is None:
                    print("make_office_set.py: %s keeps its preview picture (too large to write "
                          "again without it)" % n, file=sys.stderr)
                    continue
                with open(path + ".new", "wb") as f:
                    f.write(data)
                os.replace(path + ".new", path)
        for n in names:
            os.link(os.path.join(made_here, n), os.path.join(out, n))
            linked.append(n)
        linked = []
    except FileExistsError as e:
        sys.exit("make_office_set.py: %s came into %s while the set was made; it is left as it is, "
                 "and the set is not written" % (os.path.basename(e.filename2 or ""), out))
    finally:
        for n in linked:
            os.remove(os.path.join(out, n))
        shutil.rmtree(made_here, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    if others:
        print("make_office_set.py: %d file(s) in %s that it did not write are left as they were"
              % (len(others), out))


if __name__ == "__main__":
    main()

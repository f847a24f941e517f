#!/usr/bin/env python3
"""Agreement of our outputs with SSF's, with and without the allow-list.

allow_list.tsv lines: "rule<TAB>code<TAB>reason". code is a format code, a
built-in id "#N", or "*" for any code. Rules:
  any          every difference for that code
  ssf-error    SSF raised an error
  overflow     ours is the overflow text, SSF's is empty
  date-origin  a date code with 0 <= serial < 1 or serial 60 (1900 system)
  negative     the value is negative
  fraction-pad our text and SSF's differ only in trailing spaces
Lines starting with "#" followed by a space are comments."""
import sys

DATE_LETTERS = set("dmyhsDMYHS")


def load(path):
    with open(path, encoding="utf-8") as f:
        return f.read().split("\n")[:-1]


def is_date_code(code):
    if code.startswith("#") and code[1:].isdigit():
        return int(code[1:]) in (14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47)
    plain, quoted, i = [], False, 0
    while i < len(code):
        c = code[i]
        if c == '"':
            quoted = not quoted
        elif c == "\\":
            i += 1
        elif c == "[":
            j = code.find("]", i)
            inner = code[i + 1:j] if j > 0 else ""
            if inner.upper() in ("H", "HH", "M", "MM", "S", "SS"):
                plain.append("h")
            i = j if j > 0 else len(code)
        elif not quoted:
            plain.append(c)
        i += 1
    return any(c in DATE_LETTERS for c in plain)


def matches(rule, code, case, ours, ssf):
    value, d1904 = float(case[2]) if case[1] == "n" else None, case[3]
    if rule == "any":
        return True
    if rule == "ssf-error":
        return ssf.startswith("!ERROR")
    if rule == "overflow":
        return ours == "#" * 19 and ssf == ""
    if rule == "date-origin":
        return (value is not None and d1904 == "0" and is_date_code(code)
                and (0 <= value < 1 or 60 <= value < 61))
    if rule == "negative":
        return value is not None and value < 0
    if rule == "fraction-pad":
        return ours.rstrip(" ") == ssf.rstrip(" ") or ours.strip(" ") == ssf.strip(" ")
    raise ValueError("unknown rule " + rule)


def main(cases_path, ours_path, ssf_path, allow_path, report_path):
    cases, ours, ssf = load(cases_path), load(ours_path), load(ssf_path)
    assert len(cases) == len(ours) == len(ssf), (len(cases), len(ours), len(ssf))
    allow = []
    for line in load(allow_path):
        if not line or line.startswith("# "):
            continue
        rule, code, reason = line.split("\t", 2)
        allow.append((rule, code, reason))
    agree = allowed = 0
    report = []
    for case_line, o, s in zip(cases, ours, ssf):
        case = case_line.split("\t")
        code = case[0]
        ot, st = o.split("\t")[0], s.split("\t")[0]
        if ot == st:
            agree += 1
            continue
        reason = next((r for rule, c, r in allow if c in ("*", code) and matches(rule, code, case, ot, st)), None)
        if reason:
            allowed += 1
        report.append("\t".join(case + [ot, st, reason or "NOT ALLOWED"]))
    n = len(cases)
    with open(report_path, "w", encoding="utf-8") as f:
        f.write("code\tkind\tvalue\tdate1904\tours\tssf\treason\n" + "\n".join(report) + "\n")
    print("cases %d, agree %d (%.1f%%), agree or allowed %d (%.1f%%), unexplained %d"
          % (n, agree, 100.0 * agree / n, agree + allowed, 100.0 * (agree + allowed) / n, n - agree - allowed))


if __name__ == "__main__":
    main(*sys.argv[1:])

#!/usr/bin/python3
"""Reads an exported file the way its readers do and prints what they see as JSON.

  export_readers.py csv FILE    rows of Python's csv module with ";" (BOM dropped)
  export_readers.py html FILE   {"errors": [...], "tables": [...]} from html5lib, which
                                parses as browsers do; a cell holding a table is
                                {"table": rows}, any other cell its text.
"""
import csv
import json
import sys

import html5lib


def rows_of(table):
    out = []
    bodies = [table] + [c for c in table if c.tag in ("tbody", "thead", "tfoot")]
    for body in bodies:
        for tr in body:
            if tr.tag != "tr":
                continue
            cells = []
            for cell in tr:
                if cell.tag not in ("td", "th"):
                    continue
                inner = [t for t in cell if t.tag == "table"]
                if inner:
                    cells.append({"table": rows_of(inner[0])})
                else:
                    cells.append("".join(cell.itertext()))
            out.append(cells)
    return out


def top_tables(node, inside=False):
    found = []
    for child in node:
        if child.tag == "table" and not inside:
            found.append(child)
            found.extend(top_tables(child, True))
        else:
            found.extend(top_tables(child, inside))
    return found


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "csv":
        with open(path, encoding="utf-8-sig", newline="") as f:
            print(json.dumps(list(csv.reader(f, delimiter=";")), ensure_ascii=False))
        return
    with open(path, "rb") as f:
        data = f.read()
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("etree"), namespaceHTMLElements=False)
    doc = parser.parse(data)
    errors = [e[1] for e in parser.errors if e[1] != "expected-doctype-but-got-start-tag"]
    tables = [rows_of(t) for t in top_tables(doc) if t is not None]
    # Only tables not nested in a cell.
    print(json.dumps({"errors": errors, "tables": tables}, ensure_ascii=False))


if __name__ == "__main__":
    main()

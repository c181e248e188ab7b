#!/usr/bin/python3
"""Writes QVD and QVX files that are valid but big or strange where a reader
that draws only the first records should not care: a huge cell, a huge table
name, a huge field name, many fields. Used by bench/thumbnail_hostile.

    hostile_files.py FOLDER [--scale MB]   (MB: size of the big texts, default 200)
"""
import os
import sys


def bits_for(n):
    return 0 if n <= 1 else (n - 1).bit_length()


def text_symbol(s):
    return b"\x04" + s + b"\x00"


def qvd(path, table, fields, rows):
    """fields: [(name, [symbol bytes])]; rows: [[symbol index per field]]."""
    widths = [bits_for(len(syms)) for _, syms in fields]
    offsets, pos = [], 0
    for w in widths:
        offsets.append(pos)
        pos += w
    rbs = max(1, (pos + 7) // 8)
    tables, off, heads = [], 0, []
    for (name, syms), w, bo in zip(fields, widths, offsets):
        data = b"".join(syms)
        heads.append(
            b"<QvdFieldHeader><FieldName>" + name + b"</FieldName><BitOffset>%d</BitOffset>"
            b"<BitWidth>%d</BitWidth><Bias>0</Bias><NumberFormat><Type>UNKNOWN</Type><nDec>0"
            b"</nDec><UseThou>0</UseThou><Fmt></Fmt><Dec></Dec><Thou></Thou></NumberFormat>"
            b"<NoOfSymbols>%d</NoOfSymbols><Offset>%d</Offset><Length>%d</Length>"
            b"<Comment></Comment><Tags></Tags></QvdFieldHeader>" % (bo, w, len(syms), off, len(data)))
        tables.append(data)
        off += len(data)
    records = bytearray()
    for r in rows:
        v = 0
        for idx, bo in zip(r, offsets):
            v |= idx << bo
        records += v.to_bytes(rbs, "little")
    head = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n<QvdTableHeader>'
            b"<QvBuildNo>50699</QvBuildNo><CreatorDoc></CreatorDoc><CreateUtcTime>2026-01-01 00:00:00"
            b"</CreateUtcTime><TableName>" + table + b"</TableName><Fields>" + b"".join(heads) +
            b"</Fields><Compression></Compression><RecordByteSize>%d</RecordByteSize><NoOfRecords>%d"
            b"</NoOfRecords><Offset>%d</Offset><Length>%d</Length></QvdTableHeader>\r\n\x00"
            % (rbs, len(rows), off, len(records)))
    with open(path, "wb") as f:
        f.write(head)
        for t in tables:
            f.write(t)
        f.write(records)


def qvx(path, table, names, rows):
    """Zero-terminated UTF-8 texts, no separators."""
    fields = b"".join(
        b"<QvxFieldHeader><FieldName>" + n + b"</FieldName><Type>QVX_TEXT</Type><Extent>"
        b"QVX_ZERO_TERMINATED</Extent><NullRepresentation>QVX_NULL_NEVER</NullRepresentation>"
        b"<BigEndian>false</BigEndian><CodePage>65001</CodePage><ByteWidth>1</ByteWidth>"
        b"<FixPointDecimals>0</FixPointDecimals><FieldFormat><Type>UNKNOWN</Type></FieldFormat>"
        b"</QvxFieldHeader>" for n in names)
    head = (b'<?xml version="1.0" encoding="UTF-8"?><QvxTableHeader><MajorVersion>1</MajorVersion>'
            b"<MinorVersion>0</MinorVersion><TableName>" + table + b"</TableName>"
            b"<UsesSeparatorByte>false</UsesSeparatorByte><BlockSize>0</BlockSize><Fields>" +
            fields + b"</Fields></QvxTableHeader>\x00")
    with open(path, "wb") as f:
        f.write(head)
        for r in rows:
            for v in r:
                f.write(v + b"\x00")


def main():
    folder = sys.argv[1]
    mb = int(sys.argv[sys.argv.index("--scale") + 1]) if "--scale" in sys.argv else 200
    os.makedirs(folder, exist_ok=True)
    big = b"x" * (mb << 20)
    name = b"n" * (1 << 20)
    small = [(b"A", [text_symbol(b"a"), text_symbol(b"b")]), (b"B", [text_symbol(b"1")])]
    qvd(f"{folder}/big-cell.qvd", b"T", [(b"A", [text_symbol(big), text_symbol(b"b")])], [[0], [1]])
    qvd(f"{folder}/big-table-name.qvd", b"t" * (mb // 2 << 20), small, [[0, 0], [1, 0]])
    qvd(f"{folder}/big-field-name.qvd", b"T", [(name, [text_symbol(b"a")])], [[0]])
    qvd(f"{folder}/many-fields.qvd", b"T",
        [(b"F%d" % i, [text_symbol(b"v%d" % i)]) for i in range(20000)], [[0] * 20000])
    # Just under the thumbnailer's 4 MiB header limit: the largest headers it draws.
    qvd(f"{folder}/name-under-limit.qvd", b"t" * ((4 << 20) - 2000), small, [[0, 0]])
    qvd(f"{folder}/fields-under-limit.qvd", b"T",
        [(b"F%d" % i, [text_symbol(b"v")]) for i in range(11500)], [[0] * 11500])
    qvx(f"{folder}/big-cell.qvx", b"T", [b"A", b"B"], [[big, b"1"], [b"b", b"2"]])
    qvx(f"{folder}/big-table-name.qvx", b"t" * (mb // 2 << 20), [b"A"], [[b"a"]])
    qvx(f"{folder}/big-field-name.qvx", b"T", [name], [[b"a"]])


if __name__ == "__main__":
    main()

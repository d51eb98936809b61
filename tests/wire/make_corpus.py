#!/usr/bin/env python3
"""Writes the wire corpus: cases/NAME.bin and corpus.json beside this file.

Each case is one serialized message (a Value, an InvokeRequest as the host reads it, or an
InvokeReply as the client reads it), a one-line description, and its outcome: the decoded value
in the text form of README.md, or the refusal's number, rule and description. The expected
outcomes are written here by hand; run this again after changing a case, and commit both.
Usage: make_corpus.py (needs protoc and python3-protobuf).
"""

import json
import pathlib

import wire_proto

W = wire_proto.load()
HERE = pathlib.Path(__file__).resolve().parent

BAD = "0x80045006"
LARGE = "0x80045004"
PREFIX = "malformed message refused: "

# Kind bytes: the field numbers of Value's members.
EMPTY, NULL, INTEGER, LONG, SINGLE, DOUBLE, CURRENCY, DATE, STRING, ERROR, BOOLEAN, DECIMAL, BYTE, BYTES, \
    NOTHING, ARRAY = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17


def utf16(text):
    return text.encode("utf-16-le", "surrogatepass")


def value(**kw):
    v = W.Value()
    for k, x in kw.items():
        if k in ("decimal", "packed_array"):
            getattr(v, k).CopyFrom(x)
        else:
            setattr(v, k, x)
    return v


class Packer:
    """Builds a PackedArray cell by cell, as a writer following the document would."""

    def __init__(self, *bounds):
        self.a = W.PackedArray()
        self.a.upper_bounds.extend(bounds)

    def kind(self, k):
        self.a.kinds += bytes([k])
        return self

    def integer(self, k, n):
        self.kind(k).a.integers.append(n)
        return self

    def double(self, k, d):
        self.kind(k).a.doubles.append(d)
        return self

    def single(self, f):
        self.kind(SINGLE).a.singles.append(f)
        return self

    def text(self, t):
        self.kind(STRING).a.text_units.append(len(utf16(t)) // 2)
        self.a.texts_utf16 += utf16(t)
        return self

    def latin1(self, t):
        """A text one byte per code unit (every unit below 0x100)."""
        self.kind(STRING).a.text_units.append(len(t))
        self.a.texts_latin1 += t.encode("latin-1")
        return self

    def pattern(self, kinds, exceptions=()):
        """The kind bytes so far give way to a kind pattern and its exceptions, (step, kind) each."""
        self.a.kinds = b""
        self.a.kind_pattern = bytes(kinds)
        for step, kind in exceptions:
            self.a.exception_steps.append(step)
            self.a.exception_kinds += bytes([kind])
        return self

    def nested(self, k, v):
        b = v.SerializeToString() if not isinstance(v, bytes) else v
        self.kind(k).a.nested_lengths.append(len(b))
        self.a.nested += b
        return self

    def value(self):
        return value(packed_array=self.a)


def nest(depth):
    """An array nested depth deep: one-cell vectors around a vector of one Long 7."""
    v = Packer(0).integer(LONG, 7).value()
    for _ in range(depth - 1):
        v = Packer(0).nested(ARRAY, v).value()
    return v


def nest_text(depth):
    return "Array(0)[" * depth + "Long 7" + "]" * depth


def longs(n):
    p = Packer(n - 1)
    for i in range(n):
        p.integer(LONG, i)
    return p.value()


def request(arguments=None, extra=b""):
    r = W.InvokeRequest()
    r.handle.host_instance = 1
    r.handle.token = b"t"
    r.member_utf16 = utf16("Echo")
    r.kind = W.METHOD
    if arguments is not None:
        r.arguments.CopyFrom(arguments)
    return r.SerializeToString() + extra


def arguments(array):
    """Arguments of one array argument."""
    return Packer(0).nested(ARRAY, array).a


CASES = []


def ok(name, message, description, expect, **settings):
    CASES.append(dict(name=name, message=message, description=description, expect=expect, **settings))


def refused(name, message, description, rule, text, number=BAD, **settings):
    CASES.append(dict(name=name, message=message, description=description,
                      refused=dict(number=number, rule=rule, text=(PREFIX if number == BAD else "") + text), **settings))


def V(v, extra=b""):
    return v.SerializeToString() + extra


def build():
    # ---- every kind of value, alone ----
    ok("empty", V(value(empty=True)), "Empty", "Empty")
    ok("null", V(value(null_value=True)), "Null", "Null")
    ok("nothing", V(value(nothing=True)), "an object reference to no object", "Nothing")
    ok("integer_min", V(value(integer=-32768)), "the least Integer", "Integer -32768")
    ok("integer_max", V(value(integer=32767)), "the greatest Integer", "Integer 32767")
    ok("long_min", V(value(long_value=-2**31)), "the least Long", "Long -2147483648")
    ok("single", V(value(single_value=1.5)), "Single 1.5", "Single 0x3FC00000")
    ok("double_negative_zero", V(value(double_value=-0.0)), "Double -0.0 keeps its sign",
       "Double 0x8000000000000000")
    ok("double_infinity", V(value(double_value=float("inf"))), "Double infinity", "Double 0x7FF0000000000000")
    ok("currency_min", V(value(currency=-2**63)), "the least Currency", "Currency -922337203685477.5808")
    ok("currency_cents", V(value(currency=12345)), "Currency 1.2345", "Currency 1.2345")
    ok("date_before_epoch", V(value(date=-1.25)), "1899-12-29 06:00: one day back, a quarter of a day",
       "Date 0xBFF4000000000000")
    ok("date_after_epoch", V(value(date=2.5)), "1900-01-01 12:00", "Date 0x4004000000000000")
    ok("string", V(value(string_utf16=utf16("h\u00e9 \"q\" \\ ") + b"\x00\xd8")),
       "a String with an accent, quotes, a backslash and an unpaired surrogate",
       "String \"h\\u00E9 \\\"q\\\" \\\\ \\uD800\"")
    ok("string_empty", V(value(string_utf16=b"")), "an empty String: the member is present", "String \"\"")
    ok("error_missing", V(value(error_code=-2147352572)), "the Missing marker 0x80020004, signed",
       "Error 0x80020004")
    ok("boolean_true", V(value(boolean=True)), "True", "Boolean True")
    ok("boolean_false", V(value(boolean=False)), "False: the member is present", "Boolean False")
    ok("decimal", V(value(decimal=W.DecimalValue(lo=12345, scale=2, negative=True))), "Decimal -123.45",
       "Decimal -123.45")
    ok("decimal_max", V(value(decimal=W.DecimalValue(lo=2**64 - 1, hi=2**32 - 1, scale=28))),
       "the greatest mantissa at scale 28", "Decimal 7.9228162514264337593543950335")
    ok("byte_max", V(value(byte_value=255)), "the greatest Byte", "Byte 255")
    ok("byte_array", V(value(byte_array=b"\x00\xff\x10")), "a Byte array of three bytes", "Bytes[00FF10]")
    ok("byte_array_empty", V(value(byte_array=b"")), "an empty Byte array", "Bytes[]")

    # ---- arrays: every kind of cell, both dimensions ----
    every = (Packer(16).kind(EMPTY).kind(NULL).integer(INTEGER, -5).integer(LONG, 70000).single(0.5)
             .double(DOUBLE, 2.0).integer(CURRENCY, -10000).double(DATE, -2.75).text("ab")
             .integer(ERROR, -2147352572).integer(BOOLEAN, 1).nested(DECIMAL, value(decimal=W.DecimalValue(lo=5)))
             .integer(BYTE, 9).nested(BYTES, value(byte_array=b"\x01")).kind(NOTHING)
             .nested(ARRAY, Packer(-1).value()).text(""))
    ok("vector_every_kind", V(every.value()), "a vector with a cell of every kind, in order",
       "Array(16)[Empty, Null, Integer -5, Long 70000, Single 0x3F000000, Double 0x4000000000000000, "
       "Currency -1.0000, Date 0xC006000000000000, String \"ab\", Error 0x80020004, Boolean True, Decimal 5, "
       "Byte 9, Bytes[01], Nothing, Array(-1)[], String \"\"]")
    m = Packer(1, 2)
    for i in range(6):
        m.integer(LONG, i)
    ok("matrix", V(m.value()), "a 2 x 3 matrix of Longs; the first index varies fastest",
       "Array(1,2)[Long 0, Long 1, Long 2, Long 3, Long 4, Long 5]")
    ok("matrix_empty_dimension", V(Packer(1, -1).value()), "a matrix with an empty second dimension",
       "Array(1,-1)[]")
    ok("vector_empty", V(Packer(-1).value()), "an empty vector", "Array(-1)[]")
    ok("repeated_texts", V(Packer(2).text("x").text("x").text("x").value()), "three equal texts",
       "Array(2)[String \"x\", String \"x\", String \"x\"]")

    # ---- the compact forms: texts one byte per unit, a kind pattern with exceptions ----
    ok("texts_latin1", V(Packer(2).latin1("\x00").latin1("caf\xe9").latin1("").value()),
       "texts one byte per unit, NUL and 0xE9 among them", "Array(2)[String \"\\u0000\", String \"caf\\u00E9\", "
       "String \"\"]")
    rows = (Packer(2, 2).integer(LONG, 1).latin1("ab").double(DOUBLE, 0.5).integer(LONG, 2).latin1("\xff")
            .double(DOUBLE, -0.0).pattern([LONG, STRING, DOUBLE], [(6, EMPTY), (1, EMPTY), (1, EMPTY)]))
    ok("kind_pattern", V(rows.value()),
       "rows of a Long, a one-byte text and a Double: one kind per column, the spare row as exceptions",
       "Array(2,2)[Long 1, String \"ab\", Double 0x3FE0000000000000, Long 2, String \"\\u00FF\", "
       "Double 0x8000000000000000, Empty, Empty, Empty]")
    ok("kind_pattern_first_cell_exception", V(Packer(1, 1).integer(LONG, 5).pattern([NULL, EMPTY], [(0, LONG)])
                                              .value()),
       "a pattern whose first exception is cell 0", "Array(1,1)[Long 5, Empty, Null, Empty]")
    ok("kind_pattern_no_rows", V(Packer(2, -1).pattern([LONG, LONG, LONG]).value()),
       "a pattern of a matrix without rows", "Array(2,-1)[]")
    ok("request_compact_arguments", request(Packer(1).integer(LONG, 7).latin1("a").a),
       "arguments with a one-byte text", "Arguments[Long 7, String \"a\"]")
    reply = W.InvokeReply()
    reply.result.value.CopyFrom(rows.value())
    reply.reads_forms = 1
    ok("reply_compact_result", reply.SerializeToString(), "a result in the compact forms",
       "Result Array(2,2)[Long 1, String \"ab\", Double 0x3FE0000000000000, Long 2, String \"\\u00FF\", "
       "Double 0x8000000000000000, Empty, Empty, Empty]")
    both = Packer(0).latin1("a")
    both.a.texts_utf16 = utf16("b")
    refused("text_forms_both", V(both.value()), "texts as UTF-16 and one byte per unit at once", "text-forms",
            "an array carries its texts both as UTF-16 and one byte per unit")
    short_latin1 = Packer(0).latin1("ab")
    short_latin1.a.text_units[0] = 3
    refused("latin1_bytes_short", V(short_latin1.value()), "a one-byte text of 3 units with 2 bytes", "stream-short",
            "an array's cells call for more text bytes than it carries")
    left_latin1 = Packer(0).latin1("ab")
    left_latin1.a.text_units[0] = 1
    refused("latin1_bytes_left", V(left_latin1.value()), "a one-byte text of 1 unit with 2 bytes", "stream-left",
            "an array carries more payload than its cells use")
    kinds_and_pattern = Packer(1, 0).pattern([EMPTY, EMPTY])
    kinds_and_pattern.a.kinds = bytes([EMPTY, EMPTY])
    refused("kinds_and_pattern", V(kinds_and_pattern.value()), "kind bytes and a kind pattern at once", "kind-forms",
            "an array carries both kind bytes and a kind pattern")
    refused("pattern_one_dimension", V(Packer(1).pattern([EMPTY, EMPTY]).value()), "a kind pattern of a vector",
            "kind-forms", "a kind pattern in an array of one dimension")
    refused("pattern_length", V(Packer(2, 1).pattern([EMPTY, EMPTY]).value()),
            "a pattern of 2 kinds for a first dimension of 3", "kind-forms",
            "an array's kind pattern has 2 kinds for the 3 indices of its first dimension")
    no_pattern = Packer(1).kind(EMPTY).kind(EMPTY)
    no_pattern.a.exception_steps.append(0)
    no_pattern.a.exception_kinds = bytes([NULL])
    refused("exceptions_without_pattern", V(no_pattern.value()), "exceptions beside kind bytes", "kind-forms",
            "an array carries exceptions to a kind pattern but no kind pattern")
    steps_only = Packer(1, 1).pattern([EMPTY, EMPTY])
    steps_only.a.exception_steps.append(1)
    refused("exceptions_count", V(steps_only.value()), "an exception step without its kind", "exceptions",
            "an array has 1 exception steps but 0 exception kinds")
    refused("exceptions_order", V(Packer(1, 1).pattern([EMPTY, EMPTY], [(1, NULL), (0, NULL)]).value()),
            "a second exception at the cell of the first", "exceptions", "an array's exceptions are not in cell order")
    refused("exceptions_range", V(Packer(1, 1).pattern([EMPTY, EMPTY], [(2, NULL), (2, NULL)]).value()),
            "an exception at cell 4 of 4 cells", "exceptions", "an array's exception at cell 4 lies beyond its 4 cells")
    refused("pattern_kind_unknown", V(Packer(1, 1).pattern([EMPTY, 15]).value()), "a pattern naming kind 15",
            "unknown-kind", "an array cell has the kind 15, which this version does not know")

    # ---- nesting ----
    ok("nesting_32", V(nest(32)), "arrays nested 32 deep, the limit", nest_text(32))
    refused("nesting_33", V(nest(33)), "arrays nested 33 deep", "too-deep", "arrays are nested deeper than 32 levels")
    bytes_deep = value(byte_array=b"\x01")
    for _ in range(32):
        bytes_deep = Packer(0).nested(BYTES if bytes_deep.WhichOneof("kind") == "byte_array" else ARRAY,
                                      bytes_deep).value()
    refused("nesting_byte_array_33", V(bytes_deep), "a Byte array inside 32 arrays: it counts as a level",
            "too-deep", "arrays are nested deeper than 32 levels")

    # ---- requests as the host reads them ----
    ok("request_no_arguments", request(), "a call without arguments", "Arguments[]")
    ok("request_arguments", request(Packer(1).integer(LONG, 7).text("a").a), "a call of two arguments",
       "Arguments[Long 7, String \"a\"]")
    ok("request_nesting_31", request(arguments(nest(31))), "an argument nested 31 deep: the arguments are a level",
       "Arguments[" + nest_text(31) + "]")
    refused("request_nesting_32", request(arguments(nest(32))), "an argument nested 32 deep", "too-deep",
            "arrays are nested deeper than 32 levels")
    refused("request_arguments_matrix", request(Packer(0, 0).integer(LONG, 1).a), "arguments in two dimensions",
            "dims", "the arguments have 2 dimensions (one is allowed)")
    ok("request_unknown_field", request(Packer(0).integer(LONG, 7).a, b"\x98\x06\x01"),
       "an unknown field of the request is ignored", "Arguments[Long 7]")
    refused("request_retired_alone", request(None, b"\x22\x02\x08\x01"),
            "the retired per-argument form, InvokeRequest field 4, alone", "retired",
            "the per-argument form (InvokeRequest field 4) is retired; the arguments travel as one packed array "
            "(field 5)")
    refused("request_retired_beside", request(Packer(0).integer(LONG, 7).a, b"\x22\x02\x08\x01"),
            "field 4 beside valid arguments", "retired",
            "the per-argument form (InvokeRequest field 4) is retired; the arguments travel as one packed array "
            "(field 5)")

    # ---- replies as the client reads them ----
    reply = W.InvokeReply()
    reply.result.value.long_value = 3
    reply.result.changed_args.add(index=1, value=value(string_utf16=utf16("new")))
    ok("reply", reply.SerializeToString(), "a result and a changed second argument",
       "Result Long 3; arg 1 = String \"new\"")
    reply = W.InvokeReply()
    reply.result.value.ParseFromString(b"\x7a\x02\x08\x01")
    refused("reply_retired", reply.SerializeToString(), "a reply whose result is in the retired form", "retired",
            "the per-element array form (Value field 15) is retired; arrays travel as packed_array (field 17)")

    # ---- the retired array form and unknown fields ----
    retired = "the per-element array form (Value field 15) is retired; arrays travel as packed_array (field 17)"
    refused("retired_array_alone", b"\x7a\x07\x0a\x01\x00\x12\x02\x08\x01", "Value field 15 alone", "retired", retired)
    refused("retired_array_beside", V(value(long_value=1), b"\x7a\x02\x08\x01"), "Value field 15 beside a Long",
            "retired", retired)
    refused("retired_array_nested", V(Packer(0).nested(ARRAY, b"\x7a\x02\x08\x01").value()),
            "Value field 15 as the nested value of an array cell", "retired", retired)
    refused("unknown_beside_member", V(value(long_value=1), b"\x98\x06\x01"), "a Long with an unknown field 99",
            "unknown-field", "a value carries field 99, which this version does not know")
    array_extra = W.PackedArray.FromString(Packer(0).integer(LONG, 1).a.SerializeToString() + b"\xa0\x01\x01")
    refused("unknown_in_array", V(value(packed_array=array_extra)),
            "a PackedArray with an unknown field 20", "unknown-field",
            "an array carries field 20, which this version does not know")
    refused("unknown_in_decimal",
            V(value(decimal=W.DecimalValue.FromString(W.DecimalValue(lo=1).SerializeToString() + b"\x48\x01"))),
            "a DecimalValue with an unknown field 9", "unknown-field",
            "a Decimal value carries field 9, which this version does not know")
    refused("no_member", b"", "a Value with no member", "no-kind", "a value has no type tag")

    # ---- every other refusal rule ----
    refused("integer_range", V(value(integer=40000)), "an Integer beyond 32767", "range",
            "an Integer value 40000 lies outside -32768 to 32767")
    refused("byte_range", V(value(byte_value=256)), "a Byte beyond 255", "range",
            "a Byte value 256 lies outside 0 to 255")
    refused("boolean_cell_range", V(Packer(0).integer(BOOLEAN, 2).value()), "a Boolean cell of 2", "range",
            "a Boolean value 2 is neither 0 nor 1")
    refused("long_cell_range", V(Packer(0).integer(LONG, 2**31).value()), "a Long cell beyond 32 bits", "range",
            "a Long value 2147483648 does not fit in 32 bits")
    refused("error_cell_unsigned", V(Packer(0).integer(ERROR, 2147614724).value()),
            "an Error cell written unsigned (0x80020004 as 2147614724)", "range",
            "an Error value 2147614724 does not fit in 32 bits")
    refused("string_odd", V(value(string_utf16=b"abc")), "a String of three bytes", "odd-text",
            "a String value has an odd number of bytes")
    refused("dimensions_three", V(Packer(0, 0, 0).kind(EMPTY).value()), "three dimensions", "dims",
            "an array has 3 dimensions (one or two are allowed)")
    refused("dimensions_none", V(value(packed_array=W.PackedArray(kinds=b"\x01"))), "no dimension", "dims",
            "an array has 0 dimensions (one or two are allowed)")
    refused("bound_below", V(Packer(-2).value()), "an upper bound of -2", "bounds",
            "an array has the upper bound -2 (at least -1)")
    refused("bound_max", V(Packer(2**31 - 1).value()), "an upper bound of 2147483647", "bounds",
            "an array has the upper bound 2147483647, whose element count does not fit in 32 bits")
    refused("bounds_product", V(Packer(65535, 65535).value()), "65536 x 65536 cells", "bounds",
            "an array's bounds call for 4294967296 elements, more than an array can hold")
    refused("kinds_count", V(Packer(2).kind(EMPTY).kind(EMPTY).value()), "three cells, two kind bytes",
            "kinds-count", "an array's bounds call for 3 elements but it carries 2")
    refused("kind_unknown", V(Packer(0).kind(15).value()), "a cell of kind 15", "unknown-kind",
            "an array cell has the kind 15, which this version does not know")
    short = Packer(0).kind(LONG)
    refused("stream_short", V(short.value()), "a Long cell without its integer", "stream-short",
            "an array's cells call for more integers than it carries")
    text_short = Packer(0).kind(STRING)
    text_short.a.text_units.append(3)
    text_short.a.texts_utf16 = b"ab"
    refused("text_bytes_short", V(text_short.value()), "a text of 3 units with 2 bytes", "stream-short",
            "an array's cells call for more text bytes than it carries")
    left = Packer(0).integer(LONG, 1)
    left.a.integers.append(2)
    refused("stream_left", V(left.value()), "an integer left over", "stream-left",
            "an array carries more payload than its cells use")
    refused("nested_other_kind", V(Packer(0).nested(DECIMAL, Packer(-1).value()).value()),
            "a Decimal cell whose nested value is an array", "nested-kind",
            "a value inside an array is not of the type its kind byte names")
    refused("nested_unreadable", V(Packer(0).nested(ARRAY, b"\xff\xff").value()),
            "a nested value that is no message", "nested-unreadable", "a value inside an array cannot be read")
    refused("decimal_scale", V(value(decimal=W.DecimalValue(lo=1, scale=29))), "a Decimal of scale 29",
            "decimal-scale", "a Decimal value has the scale 29 (at most 28)")

    # ---- the decode budget, with a small floor so that the messages stay small ----
    three = V(Packer(2).kind(EMPTY).kind(EMPTY).kind(EMPTY).value())  # charged 48 + 3 * 16 = 96
    ok("budget_exact", three, "three Empty cells charged 96 bytes against a budget of exactly 96", "Array(2)[Empty, "
       "Empty, Empty]", ratio=1, floor=96)
    refused("budget_over", three, "the same cells against a budget of 95", "budget",
            f"message too large: its values would take more than 95 bytes once decoded, the budget of a message of "
            f"{len(three)} bytes (1 times its size, at least 95 bytes; the ratio is set by DADAZ_DECODE_RATIO)",
            number=LARGE, ratio=1, floor=95)
    texts = V(Packer(1).text("ab").text("ab").value())  # 48 + 2 * 16 + 2 * (48 + 4) = 184
    ok("budget_texts_exact", texts, "two equal texts are each charged: 184 bytes", "Array(1)[String \"ab\", "
       "String \"ab\"]", ratio=1, floor=184)
    refused("budget_texts_over", texts, "two equal texts against 183", "budget",
            f"message too large: its values would take more than 183 bytes once decoded, the budget of a message of "
            f"{len(texts)} bytes (1 times its size, at least 183 bytes; the ratio is set by DADAZ_DECODE_RATIO)",
            number=LARGE, ratio=1, floor=183)
    sparse = V(Packer(9, 999).pattern([EMPTY] * 10).value())  # 48 + 10,000 * 16 = 160,048 charged
    refused("budget_pattern", sparse, f"10,000 Empty cells of a pattern in {len(sparse)} bytes: the budget holds",
            "budget", f"message too large: its values would take more than {32 * len(sparse)} bytes once decoded, the "
            f"budget of a message of {len(sparse)} bytes (32 times its size, at least 0 bytes; the ratio is set by "
            f"DADAZ_DECODE_RATIO)", number=LARGE, ratio=32, floor=0)
    big = V(longs(40))  # 48 + 40 * 16 = 688 bytes charged, 2 * 40 + a few on the wire
    ok("budget_ratio", big, f"40 Longs charged 688 bytes, under 8 times the message's {len(big)} bytes",
       "Array(39)[" + ", ".join(f"Long {i}" for i in range(40)) + "]", ratio=8, floor=0)
    refused("budget_ratio_over", big, f"the same under 2 times its {len(big)} bytes", "budget",
            f"message too large: its values would take more than {2 * len(big)} bytes once decoded, the budget of a "
            f"message of {len(big)} bytes (2 times its size, at least 0 bytes; the ratio is set by "
            f"DADAZ_DECODE_RATIO)", number=LARGE, ratio=2, floor=0)


def main():
    build()
    cases = HERE / "cases"
    cases.mkdir(exist_ok=True)
    for old in cases.glob("*.bin"):
        old.unlink()
    manifest = []
    for c in CASES:
        data = c.pop("message")
        (cases / f"{c['name']}.bin").write_bytes(data)
        kind = "InvokeRequest" if c["name"].startswith("request") else "InvokeReply" if c["name"].startswith(
            "reply") else "Value"
        manifest.append(dict(file=f"cases/{c.pop('name')}.bin", message=kind, **c))
    (HERE / "corpus.json").write_text(json.dumps(manifest, indent=1, ensure_ascii=True) + "\n")
    print(f"{len(manifest)} cases")


if __name__ == "__main__":
    main()

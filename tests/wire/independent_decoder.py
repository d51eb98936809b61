"""A decoder of the wire protocol written from docs/wire.md alone, on python3-protobuf.

It shares nothing with the project's codec but the .proto file: it exists so that the document,
the corpus and the codec are checked against a second reading. It returns the text form of
tests/wire/README.md, or raises Refused with the number and the rule of the refusal.
"""

import struct

BAD = 0x80045006
TOO_LARGE = 0x80045004
FLOOR = 64 << 20
DEFAULT_RATIO = 32
MAX_DEPTH = 32

# Field numbers of Value's members, also the kind bytes of array cells.
SCALAR_KINDS = {3: "integer", 4: "long_value", 7: "currency", 10: "error_code", 11: "boolean", 13: "byte_value"}
NESTED_KINDS = {12: "decimal", 14: "byte_array", 17: "packed_array"}
RETIRED_VALUE_FIELD = 15
RETIRED_ARGS_FIELD = 4


class Refused(Exception):
    def __init__(self, rule, number=BAD):
        super().__init__(f"{rule} (0x{number:08X})")
        self.rule = rule
        self.number = number


def unknown_numbers(message):
    return [f.field_number for f in message.UnknownFields()]


class Budget:
    """max(floor, ratio * size) bytes; charges as docs/wire.md lists them."""

    def __init__(self, size, ratio=DEFAULT_RATIO, floor=FLOOR):
        self.left = max(floor, ratio * size)

    def take(self, n):
        if n > self.left:
            raise Refused("budget", TOO_LARGE)
        self.left -= n


def hexbits(fmt, x, digits):
    """The bits of x as a float ("f") or double ("d"), in hexadecimal."""
    bits = struct.unpack("<I" if fmt == "f" else "<Q", struct.pack("<" + fmt, x))[0]
    return "0x" + format(bits, f"0{digits}X")


def scaled(units, scale, negative):
    digits = str(units)
    if scale > 0:
        digits = digits.rjust(scale + 1, "0")
        digits = digits[:-scale] + "." + digits[-scale:]
    return ("-" if negative else "") + digits


def quoted(units):
    out = '"'
    for u in units:
        c = chr(u)
        if c in '"\\':
            out += "\\" + c
        elif 0x20 <= u <= 0x7E:
            out += c
        else:
            out += f"\\u{u:04X}"
    return out + '"'


def code_units(data):
    if len(data) % 2:
        raise Refused("odd-text")
    return struct.unpack(f"<{len(data) // 2}H", data)


class Decoder:
    def __init__(self, wire):
        self.w = wire

    def check_fields(self, message):
        numbers = unknown_numbers(message)
        if numbers:
            is_value = message.DESCRIPTOR.name == "Value"
            raise Refused("retired" if is_value and RETIRED_VALUE_FIELD in numbers else "unknown-field")

    def value(self, v, depth, budget):
        self.check_fields(v)
        kind = v.WhichOneof("kind")
        if kind is None:
            raise Refused("no-kind")
        if kind == "empty":
            return "Empty"
        if kind == "null_value":
            return "Null"
        if kind == "nothing":
            return "Nothing"
        if kind == "integer":
            return self.scalar(3, v.integer)
        if kind == "long_value":
            return f"Long {v.long_value}"
        if kind == "single_value":
            return "Single " + hexbits("f", v.single_value, 8)
        if kind == "double_value":
            return "Double " + hexbits("d", v.double_value, 16)
        if kind == "date":
            return "Date " + hexbits("d", v.date, 16)
        if kind == "currency":
            return self.scalar(7, v.currency)
        if kind == "string_utf16":
            budget.take(48 + len(v.string_utf16))
            return "String " + quoted(code_units(v.string_utf16))
        if kind == "error_code":
            return self.scalar(10, v.error_code)
        if kind == "boolean":
            return "Boolean True" if v.boolean else "Boolean False"
        if kind == "byte_value":
            return self.scalar(13, v.byte_value)
        if kind == "decimal":
            budget.take(48)
            d = v.decimal
            self.check_fields(d)
            if d.scale > 28:
                raise Refused("decimal-scale")
            return "Decimal " + scaled((d.hi << 64) | d.lo, d.scale, d.negative)
        if kind == "byte_array":
            if depth >= MAX_DEPTH:
                raise Refused("too-deep")
            budget.take(48 + len(v.byte_array))
            return "Bytes[" + v.byte_array.hex().upper() + "]"
        return self.array(v.packed_array, depth, budget)

    @staticmethod
    def scalar(kind, n):
        if kind == 3:
            if not -32768 <= n <= 32767:
                raise Refused("range")
            return f"Integer {n}"
        if kind == 4:
            if not -2**31 <= n < 2**31:
                raise Refused("range")
            return f"Long {n}"
        if kind == 7:
            return "Currency " + scaled(abs(n), 4, n < 0)
        if kind == 10:
            if not -2**31 <= n < 2**31:
                raise Refused("range")
            return f"Error 0x{n & 0xFFFFFFFF:08X}"
        if kind == 11:
            if n not in (0, 1):
                raise Refused("range")
            return "Boolean True" if n else "Boolean False"
        if not 0 <= n <= 255:
            raise Refused("range")
        return f"Byte {n}"

    def cells(self, a, depth, budget):
        """The cells of a, checked and charged; depth counts the arrays around a."""
        if depth >= MAX_DEPTH:
            raise Refused("too-deep")
        self.check_fields(a)
        if len(a.upper_bounds) not in (1, 2):
            raise Refused("dims")
        count = 1
        for ub in a.upper_bounds:
            if ub < -1 or ub == 2**31 - 1:
                raise Refused("bounds")
            count *= ub + 1
        if count > 2**31 - 1:
            raise Refused("bounds")
        kinds = self.kinds(a, count)
        if a.texts_utf16 and a.texts_latin1:
            raise Refused("text-forms")
        latin1 = bool(a.texts_latin1)
        texts, unit = (a.texts_latin1, 1) if latin1 else (a.texts_utf16, 2)
        budget.take(48 + 16 * count)
        streams = {"integers": 0, "doubles": 0, "singles": 0, "text_units": 0, "nested_lengths": 0}
        text_at = nested_at = 0

        def next_of(name):
            i = streams[name]
            entries = getattr(a, name)
            if i >= len(entries):
                raise Refused("stream-short")
            streams[name] = i + 1
            return entries[i]

        out = []
        for kind in kinds:
            if kind == 1:
                out.append("Empty")
            elif kind == 2:
                out.append("Null")
            elif kind == 16:
                out.append("Nothing")
            elif kind in SCALAR_KINDS:
                out.append(self.scalar(kind, next_of("integers")))
            elif kind == 5:
                out.append("Single " + hexbits("f", next_of("singles"), 8))
            elif kind in (6, 8):
                out.append(("Double " if kind == 6 else "Date ") + hexbits("d", next_of("doubles"), 16))
            elif kind == 9:
                units = next_of("text_units")
                if units * unit > len(texts) - text_at:
                    raise Refused("stream-short")
                data = texts[text_at:text_at + unit * units]
                text_at += unit * units
                if units:
                    budget.take(48 + 2 * units)
                out.append("String " + quoted(data if latin1 else code_units(data)))
            elif kind in NESTED_KINDS:
                length = next_of("nested_lengths")
                if length > len(a.nested) - nested_at:
                    raise Refused("stream-short")
                inner = self.w.Value()
                try:
                    inner.ParseFromString(a.nested[nested_at:nested_at + length])
                except Exception:
                    raise Refused("nested-unreadable") from None
                nested_at += length
                self.check_fields(inner)
                if inner.WhichOneof("kind") != NESTED_KINDS[kind]:
                    raise Refused("nested-kind")
                out.append(self.value(inner, depth + 1, budget))
            else:
                raise Refused("unknown-kind")
        if any(streams[name] != len(getattr(a, name)) for name in streams) or text_at != len(texts) or \
                nested_at != len(a.nested):
            raise Refused("stream-left")
        return out

    @staticmethod
    def kinds(a, count):
        """The kind of each of the count cells: the kind bytes, or the pattern and its exceptions."""
        if not a.kind_pattern:
            if a.exception_steps or a.exception_kinds:
                raise Refused("kind-forms")
            if count != len(a.kinds):
                raise Refused("kinds-count")
            return list(a.kinds)
        if a.kinds or len(a.upper_bounds) != 2 or len(a.kind_pattern) != a.upper_bounds[0] + 1:
            raise Refused("kind-forms")
        if len(a.exception_steps) != len(a.exception_kinds):
            raise Refused("exceptions")
        width = len(a.kind_pattern)
        kinds = [a.kind_pattern[i % width] for i in range(count)]
        at = 0
        for k, (step, kind) in enumerate(zip(a.exception_steps, a.exception_kinds)):
            at += step
            if (k > 0 and step == 0) or at >= count:
                raise Refused("exceptions")
            kinds[at] = kind
        return kinds

    def array(self, a, depth, budget):
        bounds = ",".join(str(ub) for ub in a.upper_bounds)
        cells = self.cells(a, depth, budget)
        return f"Array({bounds})[" + ", ".join(cells) + "]"

    def request(self, data, ratio, floor):
        r = self.w.InvokeRequest.FromString(data)
        if RETIRED_ARGS_FIELD in unknown_numbers(r):
            raise Refused("retired")
        budget = Budget(len(data), ratio, floor)
        a = r.arguments
        if not r.HasField("arguments") or a.ByteSize() == 0:
            return "Arguments[]"
        if len(a.upper_bounds) != 1:
            raise Refused("dims")
        return "Arguments[" + ", ".join(self.cells(a, 0, budget)) + "]"

    def reply(self, data, ratio, floor):
        r = self.w.InvokeReply.FromString(data)
        budget = Budget(len(data), ratio, floor)
        out = "Result " + self.value(r.result.value, 0, budget)
        for u in r.result.changed_args:
            out += f"; arg {u.index} = " + self.value(u.value, 0, budget)
        return out

    def decode(self, message, data, ratio=DEFAULT_RATIO, floor=FLOOR):
        if message == "InvokeRequest":
            return self.request(data, ratio, floor)
        if message == "InvokeReply":
            return self.reply(data, ratio, floor)
        return self.value(self.w.Value.FromString(data), 0, Budget(len(data), ratio, floor))

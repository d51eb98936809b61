"""The independent decoder over the corpus: every case has the outcome corpus.json gives."""

import json
import pathlib

import pytest

import independent_decoder
import wire_proto

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = json.loads((HERE / "corpus.json").read_text())


@pytest.fixture(scope="module")
def decoder():
    return independent_decoder.Decoder(wire_proto.load())


@pytest.mark.parametrize("case", CORPUS, ids=[pathlib.Path(c["file"]).stem for c in CORPUS])
def test_case(decoder, case):
    data = (HERE / case["file"]).read_bytes()
    settings = {k: case[k] for k in ("ratio", "floor") if k in case}
    if "expect" in case:
        assert decoder.decode(case["message"], data, **settings) == case["expect"], case["description"]
    else:
        with pytest.raises(independent_decoder.Refused) as refused:
            decoder.decode(case["message"], data, **settings)
        assert (f"0x{refused.value.number:08X}", refused.value.rule) == (case["refused"]["number"],
                                                                          case["refused"]["rule"])


def test_corpus_covers_every_rule_and_every_kind():
    rules = {c["refused"]["rule"] for c in CORPUS if "refused" in c}
    assert rules == {"no-kind", "unknown-field", "retired", "range", "odd-text", "dims", "bounds", "kinds-count",
                     "unknown-kind", "stream-short", "stream-left", "nested-kind", "nested-unreadable",
                     "decimal-scale", "too-deep", "budget", "text-forms", "kind-forms", "exceptions"}
    texts = " ".join(c.get("expect", "") for c in CORPUS)
    for kind in ("Empty", "Null", "Nothing", "Integer", "Long", "Single", "Double", "Currency", "Date", "String",
                 "Error", "Boolean", "Decimal", "Byte ", "Bytes[", "Array(", "Arguments[", "Result"):
        assert kind in texts, kind

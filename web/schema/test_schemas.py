#!/usr/bin/python3
"""The schemas take every sample answer (web/samples/) and a status answer,
and refuse each of a table of broken answers: one member changed in an
answer that validates, so that each row shows one rule at work.

    test_schemas.py [unittest args]
"""

import copy
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_answers  # noqa: E402

SAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "samples")

STATUS = {
    "schema_version": 1, "service": "Lumvex_Serve", "version": "3.2.0", "mode": "console",
    "library_bound": True,
    "library": {"schema_version": 1, "outcome": "library_bound", "exit_code": 0,
                "simulator": True},
    "read_running": False, "reads_waiting": 0,
}

SERVICE_ERROR = {"schema_version": 1, "error": "the reader is busy: try again shortly",
                 "outcome": "busy"}


def sample(name):
    with open(os.path.join(SAMPLES, name), encoding="utf-8") as f:
        return json.load(f)


def changed(answer, path, value):
    """A copy of the answer with the member at `path` set to `value`, or
    removed when value is DELETE."""
    answer = copy.deepcopy(answer)
    target = answer
    for key in path[:-1]:
        target = target[key]
    if value is DELETE:
        del target[path[-1]]
    else:
        target[path[-1]] = value
    return answer


DELETE = object()

# (label, sample file or answer, path, value). The error must be found at the
# member changed (or inside it), or at its object when the member was removed
# or is one the object does not take.
BROKEN = [
    ("schema_version as a string", "card-resident_id.json", ["schema_version"], "1"),
    ("schema_version 2", "card-resident_id.json", ["schema_version"], 2),
    ("schema_version missing", "no_card.json", ["schema_version"], DELETE),
    ("an outcome not in the vocabulary", "no_card.json", ["outcome"], "card_missing"),
    ("exit_code as a string", "card-resident_id.json", ["exit_code"], "0"),
    ("exit_code of another outcome", "no_device.json", ["exit_code"], 4),
    ("a kind not in the list", "card-resident_id.json", ["kind"], "passport"),
    ("a field as a number", "card-resident_id.json", ["fields", "name"], 5),
    ("a field no card has", "card-resident_id.json", ["fields", "nickname"], "x"),
    ("card missing", "card-resident_id.json", ["card"], DELETE),
    ("card's kind not in the list", "card-resident_id.json", ["card", "kind"], "passport"),
    ("birth date in the library's form", "card-resident_id.json", ["card", "birth_date"],
     "19870422"),
    ("birth date no calendar has", "card-resident_id.json", ["card", "birth_date"],
     "1987-02-30"),
    ("long_term as a string", "card-resident_id.json", ["card", "long_term"], "false"),
    ("long-term with an end date", "card-resident_id_fingerprint.json", ["card", "valid_until"],
     "2036-03-01"),
    ("sex as its code", "card-resident_id.json", ["card", "sex"], "1"),
    ("issue count as the card's text", "card-hmt_residence_permit.json",
     ["card", "issue_count"], "01"),
    ("nationality as a name", "card-foreign_permanent_resident.json", ["card", "nationality"],
     "Canada"),
    ("a member of card missing", "card-resident_id.json", ["card", "nationality"], DELETE),
    ("a member card does not have", "card-resident_id.json", ["card", "age"], 39),
    ("a resident card without its ethnic group", "card-resident_id.json",
     ["card", "ethnic_group"], None),
    ("a foreign card with an address", "card-foreign_permanent_resident.json",
     ["card", "address"], "somewhere"),
    ("photo size as a string", "card-resident_id.json", ["photo", "size"], "38"),
    ("photo of another media type", "card-resident_id.json", ["photo", "media_type"],
     "image/png"),
    ("photo included without bytes", "card-resident_id.json", ["photo", "base64"], DELETE),
    ("a refused photo with bytes", "card-photo_refused.json", ["photo", "base64"], "Qk0="),
    ("a refusal reason not in the list", "card-photo_refused.json", ["photo", "reason"],
     "ugly"),
    ("a photo status not in the list", "card-photo_missing.json", ["photo", "status"], "lost"),
    ("a command's status as a string", "no_card.json", ["commands", 0, "status"], "62171"),
    ("a load failure's cause not in the list", "library_not_found.json",
     ["load_failure", "cause"], "broken"),
    ("missing entry points as a string", "entry_points_missing.json",
     ["missing_entry_points"], "GetSAMIDToStr"),
    ("the service's error as a number", SERVICE_ERROR, ["error"], 409),
    ("the service's outcome not in the vocabulary", SERVICE_ERROR, ["outcome"], "full"),
    ("status: schema_version missing", STATUS, ["schema_version"], DELETE),
    ("status: a mode not in the list", STATUS, ["mode"], "desktop"),
    ("status: read_running as a string", STATUS, ["read_running"], "no"),
    ("status: reads_waiting below zero", STATUS, ["reads_waiting"], -1),
    ("status: library without simulator", STATUS, ["library", "simulator"], DELETE),
    ("status: bound, but the library says not found", STATUS, ["library"],
     {"schema_version": 1, "outcome": "library_not_found", "exit_code": 5,
      "load_failure": {"cause": "absent", "path": "Lumvex.dll", "error": 2}}),
]


class SchemaTest(unittest.TestCase):
    def test_every_sample_validates(self):
        count, failures = check_answers.check_folder(SAMPLES)
        self.assertGreater(count, 0)
        self.assertEqual(failures, [])

    def test_answers_the_table_starts_from_validate(self):
        for answer in (STATUS, SERVICE_ERROR):
            self.assertEqual(check_answers.errors_of(answer), [])

    def test_each_broken_answer_fails_where_it_is_broken(self):
        for label, base, path, value in BROKEN:
            with self.subTest(label):
                answer = sample(base) if isinstance(base, str) else base
                self.assertEqual(check_answers.errors_of(answer), [], "the row's start")
                errors = check_answers.errors_of(changed(answer, path, value))
                member = "/".join(str(p) for p in path)
                parent = "/".join(str(p) for p in path[:-1]) or "(top)"
                self.assertTrue(any(e.startswith((member + ":", member + "/", parent + ":")) for e in errors),
                                errors)


if __name__ == "__main__":
    unittest.main(verbosity=2)

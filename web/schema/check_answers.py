#!/usr/bin/python3
"""Checks JSON answers against the schemas beside this file: every *.json
file in the folders given (the answers the tests kept under
LUMVEX_ANSWER_DIR, the samples). A status answer (one with a `service`
member) against status.schema.json, every other against
read-answer.schema.json. Dates are checked as calendar dates too.

    check_answers.py FOLDER...

Exits 1 when a file is no JSON or does not validate, or a folder holds no
answer at all (a test hook that never wrote one must not pass unseen).
Debian's python3-jsonschema (scripts/setup.sh installs it).
"""

import json
import os
import sys

import jsonschema

HERE = os.path.dirname(os.path.abspath(__file__))


def load_schemas():
    """The two schemas, each checked as a draft 2020-12 schema, and a
    validator for each that resolves the status schema's reference to the
    read answer's without fetching anything."""
    schemas = {}
    for name in ("read-answer", "status"):
        with open(os.path.join(HERE, f"{name}.schema.json"), encoding="utf-8") as f:
            schemas[name] = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schemas[name])
    store = {schema["$id"]: schema for schema in schemas.values()}
    checker = jsonschema.Draft202012Validator.FORMAT_CHECKER
    return {
        name: jsonschema.Draft202012Validator(
            schema, format_checker=checker,
            resolver=jsonschema.RefResolver.from_schema(schema, store=store))
        for name, schema in schemas.items()
    }


VALIDATORS = load_schemas()


def schema_of(answer):
    return "status" if isinstance(answer, dict) and "service" in answer else "read-answer"


def deepest(error):
    """Of an error of oneOf or anyOf, the branch's error that says most: the
    one best_match picks, followed down."""
    while error.context:
        error = jsonschema.exceptions.best_match(error.context)
    return error


def errors_of(answer):
    """Why the answer does not validate, one line each (where: why), each
    once; empty when it does."""
    validator = VALIDATORS[schema_of(answer)]
    lines = []
    for error in sorted(validator.iter_errors(answer), key=lambda e: list(e.absolute_path)):
        error = deepest(error)
        where = "/".join(str(p) for p in error.absolute_path) or "(top)"
        line = f"{where}: {error.message[:300]}"
        if line not in lines:
            lines.append(line)
    return lines


def check_folder(folder):
    """(files checked, failure lines)."""
    names = sorted(n for n in os.listdir(folder) if n.endswith(".json"))
    failures = []
    for name in names:
        path = os.path.join(folder, name)
        try:
            with open(path, encoding="utf-8") as f:
                answer = json.load(f)
        except ValueError as error:
            failures.append(f"{path}: not JSON: {error}")
            continue
        for line in errors_of(answer):
            failures.append(f"{path} ({schema_of(answer)}): {line}")
    return len(names), failures


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    status = 0
    for folder in sys.argv[1:]:
        count, failures = check_folder(folder)
        for line in failures:
            print(line)
        if count == 0:
            print(f"{folder}: no answer to check")
            status = 1
        elif failures:
            status = 1
        print(f"{folder}: {count} answers, {len(failures)} failures")
    return status


if __name__ == "__main__":
    sys.exit(main())

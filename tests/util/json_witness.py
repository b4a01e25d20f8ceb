#!/usr/bin/env python3
"""Python's json as the witness of the JSON writer.

Runs every test of the JSON test program, then the corpus program's
QALSysJSONWitness.WritesEveryDocument, each with VEKTEST_JSON_OUT set to a temporary file
that receives one record per document written: the description of the value (tokens of
tests/util/JsonCases.h), a tab, and the JSON text the library wrote. Each text
must be strict UTF-8 and strict JSON (no NaN or Infinity), and json.loads must give the
described value:
  - integers exactly, written as integers;
  - doubles bit for bit (float() of the text, so -0 keeps its sign), in the fewest
    characters that read back (the digits of Python's shortest repr, in fixed or exponent
    form, whichever is shorter);
  - strings equal to the UTF-16 units decoded with lone surrogates replaced by U+FFFD;
  - objects with their pairs in order, duplicates kept; arrays in order.

usage: json_witness.py <JSON test program> <corpus program>
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

sys.setrecursionlimit(100000)


class Mismatch(Exception):
    pass


def parse_description(tokens, i):
    """The expected value at tokens[i]: (value, next index)."""
    t = tokens[i]
    kind, rest = t[0], t[1:]
    if kind == 'n':
        return None, i + 1
    if kind == 't':
        return True, i + 1
    if kind == 'f':
        return False, i + 1
    if kind == 'i':
        return ('int', int(rest)), i + 1
    if kind == 'd':
        return ('double', struct.unpack('<d', struct.pack('<Q', int(rest, 16)))[0]), i + 1
    if kind == 's':
        return decode_units(rest), i + 1
    if kind == 'o':
        pairs, i = [], i + 1
        for _ in range(int(rest)):
            name = decode_units(tokens[i][1:])
            value, i = parse_description(tokens, i + 1)
            pairs.append((name, value))
        return ('object', pairs), i
    if kind == 'a':
        values, i = [], i + 1
        for _ in range(int(rest)):
            value, i = parse_description(tokens, i)
            values.append(value)
        return ('array', values), i
    raise ValueError('bad token ' + t)


def decode_units(hexunits):
    units = [int(hexunits[k:k + 4], 16) for k in range(0, len(hexunits), 4)]
    return struct.pack('<%dH' % len(units), *units).decode('utf-16-le', 'replace')


def shortest_length(value):
    """Characters of the shortest text that reads back as value: Python's repr gives the
    shortest digits; the text is the shorter of their fixed and exponent forms (the fixed
    one on a tie), with a sign for negative values and -0."""
    sign = 1 if struct.pack('<d', value)[7] & 0x80 else 0
    m = re.match(r'(\d+)(?:\.(\d+))?(?:e([+-]\d+))?$', repr(abs(value)))
    whole, frac, exp = m.group(1), m.group(2) or '', int(m.group(3) or 0)
    all_digits = whole + frac
    point = len(whole) + exp
    stripped = all_digits.lstrip('0')
    point -= len(all_digits) - len(stripped)
    d = stripped.rstrip('0')
    if not d:
        return sign + 1
    if point <= 0:
        fixed = 2 + -point + len(d)
    elif point >= len(d):
        fixed = point
    else:
        fixed = len(d) + 1
    e = point - 1
    scientific = len(d) + (1 if len(d) > 1 else 0) + 2 + max(2, len(str(abs(e))))
    return sign + min(fixed, scientific)


def compare(expected, parsed, where):
    if expected is None or isinstance(expected, bool):
        if parsed is not expected:
            raise Mismatch('%s: %r for %r' % (where, parsed, expected))
        return
    if isinstance(expected, str):
        if parsed != expected:
            raise Mismatch('%s: string %r for %r' % (where, parsed, expected))
        return
    kind, value = expected
    if kind == 'int':
        if not (isinstance(parsed, tuple) and parsed[0] == 'I' and int(parsed[1]) == value):
            raise Mismatch('%s: %r for the integer %d' % (where, parsed, value))
    elif kind == 'double':
        if not (isinstance(parsed, tuple) and parsed[0] in ('I', 'F')):
            raise Mismatch('%s: %r for the double %r' % (where, parsed, value))
        back = float(parsed[1])
        if struct.pack('<d', back) != struct.pack('<d', value):
            raise Mismatch('%s: %s reads back as %r, not %r' % (where, parsed[1], back, value))
        if len(parsed[1]) != shortest_length(value):
            raise Mismatch('%s: %s is not the shortest form of %r' % (where, parsed[1], value))
    elif kind == 'object':
        if not (isinstance(parsed, tuple) and parsed[0] == 'O'):
            raise Mismatch('%s: %r for an object' % (where, parsed))
        got = parsed[1]
        if len(got) != len(value):
            raise Mismatch('%s: %d pairs for %d' % (where, len(got), len(value)))
        for k, ((ename, evalue), (pname, pvalue)) in enumerate(zip(value, got)):
            if ename != pname:
                raise Mismatch('%s: name %r for %r' % (where, pname, ename))
            compare(evalue, pvalue, '%s.%d' % (where, k))
    elif kind == 'array':
        if not isinstance(parsed, list) or len(parsed) != len(value):
            raise Mismatch('%s: %r for an array of %d' % (where, parsed, len(value)))
        for k, (e, p) in enumerate(zip(value, parsed)):
            compare(e, p, '%s[%d]' % (where, k))


def refuse_constant(name):
    raise Mismatch('not JSON: ' + name)


def run(command, path):
    """Runs command with VEKTEST_JSON_OUT=path: its exit code and standard output."""
    env = dict(os.environ, VEKTEST_JSON_OUT=path)
    done = subprocess.run(command, env=env, stdout=subprocess.PIPE, universal_newlines=True)
    return done.returncode, done.stdout


def check(path, label):
    """The number of records in the file and of those that failed."""
    with open(path, 'rb') as f:
        records = f.read().split(b'\n')
    if records and records[-1] == b'':
        records.pop()
    failures = 0
    for n, record in enumerate(records, 1):
        description, _, raw = record.partition(b'\t')
        try:
            text = raw.decode('utf-8')  # strict: no encoded surrogates, no stray bytes
            expected, end = parse_description(description.decode('ascii').split(' '), 0)
            parsed = json.loads(text, object_pairs_hook=lambda pairs: ('O', pairs),
                                parse_int=lambda s: ('I', s), parse_float=lambda s: ('F', s),
                                parse_constant=refuse_constant)
            compare(expected, parsed, '%s document %d' % (label, n))
        except (Mismatch, ValueError, UnicodeDecodeError) as e:
            failures += 1
            if failures <= 20:
                print('%s document %d: %s\n  %r' % (label, n, e, raw[:200]))
    print('%s: %d documents, %d failures' % (label, len(records), failures))
    return len(records), failures


def main():
    tests, corpus = sys.argv[1], sys.argv[2]
    paths = []
    try:
        for _ in range(2):
            fd, path = tempfile.mkstemp(prefix='vekjson')
            os.close(fd)
            paths.append(path)
        # Every test of the JSON test program, in one process, records what it writes.
        code, out = run([tests], paths[0])
        if code != 0:
            sys.stdout.write(out)
            print('the JSON tests failed with %d' % code)
            return 1
        code, out = run([corpus, '--gtest_filter=QALSysJSONWitness.WritesEveryDocument'], paths[1])
        sys.stdout.write(out)
        if code != 0:
            print('the corpus program failed with %d' % code)
            return 1
        announced = re.search(r'VEKTEST_JSON_RECORDS (\d+)', out)
        written, failed = check(paths[0], 'tests')
        generated, corpus_failed = check(paths[1], 'corpus')
    finally:
        for path in paths:
            os.unlink(path)
    if not announced or int(announced.group(1)) != generated or written == 0:
        print('the corpus announced %s documents' % (announced.group(1) if announced else 'no'))
        return 1
    return 1 if failed or corpus_failed else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that the golden outputs of the conformance scripts show every
failure message of the standard libraries exactly as the libraries word it,
and that none of the messages that no script can reach ever shows up.
Usage: check_messages.py <folder of .expected files>"""
import glob
import os
import re
import sys

# The messages as the libraries format them: "%s" is any text, "%d" a number.
REACHABLE = [
    "'tostring' must return a string to 'print'",
    "base out of range",
    "assertion failed!",
    "nil or table expected",
    "cannot change a protected metatable",
    "level must be non-negative",
    "invalid level",
    "no function environment for tail call at level %d",
    "'setfenv' cannot change environment of given object",
    "reader function must return a string",
    "too many results to unpack",
    "index out of range",
    "boolean or proxy expected",
    "coroutine expected",
    "too many arguments to resume",
    "too many results to resume",
    "wrong number of arguments to 'insert'",
    "'setn' is obsolete",
    "interval is empty",
    "wrong number of arguments",
    "string slice too long",
    "malformed pattern (ends with '%%')",
    "malformed pattern (missing ']')",
    "missing '[' after '%%f' in pattern",
    "unbalanced pattern",
    "invalid capture index",
    "invalid pattern capture",
    "unfinished capture",
    "dynamic libraries not enabled; check your Lua installation",
    "'package.loaders' must be a table",
    "module '%s' not found:%s",
    "loop or previous error loading module '%s'",
    # the messages the functions' own descriptions give
    "invalid option '%s'",
    "cannot resume %s coroutine",
    "Lua function expected",
    "invalid value (%s) at index %d in table for 'concat'",
    "invalid order function for sorting",
    "invalid format (repeated flags)",
    "invalid format (width or precision too long)",
    "invalid option '%%%s' to 'format'",
    "(invalid value)",
    "too many captures",
    "string/function/table expected",
    "invalid replacement value (a %s)",
    "unable to dump given function",
    "function or level expected",
    "(invalid option)",
    "level out of range",
    "name conflict for module '%s'",
    "'module' not called from a Lua function",
]

# Messages no script can produce, with the reason; seeing one is a fault.
UNREACHABLE = {
    "'string.gfind' was renamed to 'string.gmatch'":
        "string.gfind is the same function as string.gmatch, so the renaming notice is never raised",
    "too many nested functions":
        "load keeps its frame at its three arguments and the compiler holds nothing on the stack "
        "while it reads, so the reader always finds the two free slots it checks for",
}


def to_regex(message):
    out, i = "", 0
    while i < len(message):
        if message.startswith("%%", i):
            out += re.escape("%")
            i += 2
        elif message.startswith("%s", i):
            out += ".*?"
            i += 2
        elif message.startswith("%d", i):
            out += "-?[0-9]+"
            i += 2
        else:
            out += re.escape(message[i])
            i += 1
    return re.compile(out)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    files = sorted(glob.glob(os.path.join(sys.argv[1], "*.expected")))
    if not files:
        print("no golden outputs in %s" % sys.argv[1])
        return 1
    text = ""
    for path in files:
        with open(path, encoding="utf-8") as f:
            text += f.read()
    failed = False
    for message in REACHABLE:
        if not to_regex(message).search(text):
            print("no conformance case produces: %s" % message)
            failed = True
    for message, reason in UNREACHABLE.items():
        if message in text:
            print("a message thought unreachable appears: %s (%s)" % (message, reason))
            failed = True
    if not failed:
        print("%d messages found; %d out of reach and absent" % (len(REACHABLE), len(UNREACHABLE)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The history of a store file as a reader of every stored row finds it.

Written apart from the store's own code, in another language, so that the
store's sums, the dialog and kestro-report are judged against the rows alone.

    history_reference.py FILE START END [MODEL]

prints one JSON object:
    {"models": {name: {"first", "last", "total", "ng", "ok",
                       "cams": {camera: [total, ng, ok]}}},
     "items": {"any": bool, "stations": {station: {item: count}}} (with MODEL),
     "trend": [[hour, total, ng, ok], ...]}
Keys and bounds compare as SQLite compares text; counts follow the reading
rules of the stored texts (an exact integer within 2^53 - 1, else nothing).
"""

import json
import math
import os
import re
import sqlite3
import sys

MAX_COUNT = (1 << 53) - 1
HOUR_LENGTH = 13


def exact(number):
    if isinstance(number, bool):
        return None
    if isinstance(number, int):
        return number if -MAX_COUNT <= number <= MAX_COUNT else None
    if isinstance(number, float):
        if not math.isfinite(number) or number != math.trunc(number) or abs(number) > MAX_COUNT:
            return None
        return int(number)
    return None


def column_count(value):
    if isinstance(value, bytes):
        text = value.decode("utf-8", "replace").strip()
        return exact(int(text)) if re.fullmatch(r"[+-]?[0-9]+", text) else None
    return exact(value)


class Repeated(Exception):
    pass


def unique_members(pairs):
    members = {}
    for name, value in pairs:
        if name in members:
            raise Repeated(name)
        members[name] = value
    return members


def refuse_constant(name):
    raise ValueError(name)


def parse(value):
    """The JSON value of a stored text, or None when it is no JSON text."""
    if not isinstance(value, bytes):
        return None
    try:
        return json.loads(value.decode("utf-8"), object_pairs_hook=unique_members,
                          parse_constant=refuse_constant)
    except (UnicodeDecodeError, ValueError, Repeated, RecursionError):
        return None


def add_cams(text, cams):
    doc = parse(text)
    if not isinstance(doc, list):
        return
    for element in doc:
        if not isinstance(element, dict):
            continue
        cam = exact(element.get("camID"))
        if cam is None:
            continue
        sums = cams.setdefault(str(cam), [0, 0, 0])
        for i, name in enumerate(("camTotalCount", "camNGCount", "camOKCount")):
            sums[i] += exact(element.get(name)) or 0


def station_index(name):
    if not re.fullmatch(r"0|[1-9][0-9]*", name):
        return None
    number = int(name)
    return number if number <= 2**31 - 1 else None


def add_items(text, stations):
    doc = parse(text)
    if not isinstance(doc, dict):
        return False
    for name, items in doc.items():
        station = station_index(name)
        if station is None or not isinstance(items, list):
            continue
        for element in items:
            if not isinstance(element, dict):
                continue
            item = element.get("name")
            item = item if isinstance(item, str) else ""
            tally = stations.setdefault(str(station), {})
            tally[item] = tally.get(item, 0) + (exact(element.get("value")) or 0)
    return True


def model_name(value):
    if value is None:
        return ""
    if isinstance(value, bytes):
        return value.decode("utf-8", "replace")
    return str(value)


def text(value):
    return value.decode("utf-8", "replace")


def rows(db, table, columns, start, end):
    return db.execute(
        "SELECT time, prjName, " + columns + " FROM " + table
        + " WHERE typeof(time) = 'text' AND time >= ? AND time <= ? ORDER BY time",
        (start, end))


def models(db, start, end, prj):
    found = {}
    for key, name, total, ng, ok, cam_data in rows(
            db, "TBL_STATS", "pageTotalCount, pageNGCount, pageOKCount, camData", start, end):
        name = model_name(name)
        if prj and name != prj:
            continue
        model = found.setdefault(name, {"first": text(key), "total": 0, "ng": 0, "ok": 0,
                                        "cams": {}})
        model["last"] = text(key)
        model["total"] += column_count(total) or 0
        model["ng"] += column_count(ng) or 0
        model["ok"] += column_count(ok) or 0
        add_cams(cam_data, model["cams"])
    return found


def items(db, start, end, prj):
    answer = {"any": False, "stations": {}}
    for _, name, detect_item in rows(db, "TBL_ITEM", "detectItem", start, end):
        if model_name(name) == prj and add_items(detect_item, answer["stations"]):
            answer["any"] = True
    return answer


def trend(db, start, end, prj):
    hours = {}
    for key, name, total, ng, ok in rows(
            db, "TBL_STATS", "pageTotalCount, pageNGCount, pageOKCount", start, end):
        if prj and model_name(name) != prj:
            continue
        point = hours.setdefault(key.decode("utf-8", "replace")[:HOUR_LENGTH], [0, 0, 0])
        for i, value in enumerate((total, ng, ok)):
            point[i] += column_count(value) or 0
    return [[hour] + point for hour, point in sorted(hours.items())]


def connect(path):
    # A file a store closed has no WAL file beside it: read it as it lies,
    # creating nothing; otherwise read it as any reader of a WAL file does.
    mode = "ro" if os.path.exists(path + "-wal") else "ro&immutable=1"
    db = sqlite3.connect("file:" + path + "?mode=" + mode, uri=True)
    db.text_factory = bytes
    return db


def main():
    path, start, end = sys.argv[1:4]
    prj = sys.argv[4] if len(sys.argv) > 4 else ""
    db = connect(path)
    answer = {"models": models(db, start, end, prj), "trend": trend(db, start, end, prj)}
    if prj:
        answer["items"] = items(db, start, end, prj)
    db.close()
    json.dump(answer, sys.stdout, ensure_ascii=False, sort_keys=True)


if __name__ == "__main__":
    main()

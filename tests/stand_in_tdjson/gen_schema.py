#!/usr/bin/env python3
"""Writes tdlib_schema.json, the stand-in's compact view of TDLib's JSON schema.

Reads the TypeScript declarations of the pinned npm package (@prebuilt-tdlib/types) and keeps what the
stand-in needs: every class with its fields in order (type and whether it may be null), every union with its
members, every function with its argument types and result, and the functions TDLib runs synchronously.
The declarations give `string` for both TDLib `string` and `int64`; identifier-like names are taken as int64.

Usage: gen_schema.py [tdlib-types.d.ts] [tdlib_schema.json]
"""
import json
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
DEFAULT_SOURCE = HERE.parents[1] / "node_modules/@prebuilt-tdlib/types/tdlib-types.d.ts"

# Identifier-like string fields that are real strings in TDLib, not int64.
STRING_IDS = {
    "unique_id", "remote_file_id", "language_pack_id", "base_language_pack_id", "business_connection_id",
    "connection_id", "credential_id", "endpoint_id", "inline_message_id", "order_info_id", "prepared_button_id",
    "prepared_message_id", "provider_payment_charge_id", "telegram_payment_charge_id", "received_gift_id",
    "recaptcha_key_id", "result_id", "shipping_option_id", "store_product_id", "time_zone_id",
    "transaction_id", "last_transaction_id", "venue_id", "passkey_id", "terms_of_service_id",
    "subscription_id", "upgraded_received_gift_id", "option_id", "option_ids", "auction_id", "draft_id",
    "web_app_launch_id", "launch_id", "session_id", "form_id",
}
STRING_ID_CLASSES = {"remoteFile", "languagePackInfo", "timeZone", "inputFileRemote", "session",
                     "connectedWebsite", "businessConnection", "savedCredentials", "passkey"}


def strip_comments(text):
    return re.sub(r"/\*\*.*?\*/", "", text, flags=re.S)


def normalise(ts_type, cls, field, input_types):
    t = ts_type.replace("$Input", "").replace(" | null", "").replace("ReadonlyArray<", "Array<")
    t = t.replace("string /* base64 */", "bytes").replace("number | string", "int64").strip()
    if t in ("string", "Array<string>"):
        # The input form of the same class spells int64 as `number | string`.
        known = input_types.get((cls, field))
        if known is not None:
            if "int64" in known:
                t = known
        elif cls not in STRING_ID_CLASSES and field not in STRING_IDS and re.search(r"(^id$|_id$|_ids$)", field):
            t = t.replace("string", "int64")
    return t


def main():
    source = Path(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_SOURCE
    target = Path(sys.argv[2]) if len(sys.argv) > 2 else HERE / "tdlib_schema.json"
    src = source.read_text()
    header = src.splitlines()[0]

    results = {}
    block = re.search(r"export type \$FunctionResultByName = \{(.*?)\n  \}", src, re.S).group(1)
    for name, result in re.findall(r"(\w+): (\w+),", block):
        results[name] = result.replace("$Input", "")
    sync = re.findall(r"\| '(\w+)'", re.search(r"export type \$SyncFunctionName =(.*?)\n\n", src, re.S).group(1))

    input_types = {}
    for m in re.finditer(r"\n  export type (\w+?)\$Input = \{\n(.*?)\n  \}\n", src, re.S):
        for fm in re.finditer(r"readonly (\w+)\??: (.*),$", strip_comments(m.group(2)), re.M):
            input_types[(m.group(1), fm.group(1))] = fm.group(2).replace("ReadonlyArray<", "Array<").replace(
                "number | string", "int64")

    classes, functions, unions = {}, {}, {}
    for m in re.finditer(r"\n  export type (\w+?)(\$Input)? = \{\n(.*?)\n  \}\n", src, re.S):
        name, is_input, body = m.group(1), bool(m.group(2)), strip_comments(m.group(3))
        if name.startswith("$"):
            continue
        fields = []
        for line in body.split("\n"):
            fm = re.match(r"\s*(?:readonly )?(\w+)(\??): (.*),$", line)
            if not fm or fm.group(1) == "_":
                continue
            fields.append([fm.group(1), normalise(fm.group(3), name, fm.group(1), input_types),
                           1 if fm.group(2) else 0])
        if name in results:
            functions[name] = {"args": [[f, t] for f, t, _ in fields], "result": results[name]}
        elif not is_input or name not in classes:
            if is_input:
                fields = [[f, t, 1] for f, t, _ in fields]
            classes[name] = fields
    union_forms = [r"\n  export type (\w+?)(?:\$Input)? =\n((?:    \| [\w$]+\n)+)",
                   r"\n  export type ([A-Z]\w*?)(?:\$Input)? = ([\w$]+)\n"]
    for m in (m for form in union_forms for m in re.finditer(form, src)):
        members = [x.replace("$Input", "") for x in re.findall(r"[\w$]+", m.group(2))]
        unions.setdefault(m.group(1), [])
        for x in members:
            if x not in unions[m.group(1)]:
                unions[m.group(1)].append(x)

    schema = {"source": header.lstrip("/ ").strip(), "classes": classes, "unions": unions,
              "functions": functions, "sync": sync}
    target.write_text(json.dumps(schema, ensure_ascii=False, separators=(",", ":"), sort_keys=True) + "\n")
    print(f"{target}: {len(classes)} classes, {len(unions)} unions, {len(functions)} functions")


if __name__ == "__main__":
    main()

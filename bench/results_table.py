#!/usr/bin/env python3
"""Turns the JSON lines the benchmarks append (bench_results.jsonl) into the Markdown tables of
bench/README.md. Usage: bench/results_table.py [bench_results.jsonl ...]"""

import json
import sys


def seconds(stage):
    return f"{stage['seconds']:.2f}" if isinstance(stage, dict) and "seconds" in stage else "–"


def run_rows(results):
    print("| label | posts | members | latency ms | downloads | wall s | CPU s (stand-in) | history read s "
          "(floor; stand-in late) | wall/(floor+workbooks) | wall/(floor+late+workbooks) | program ms/page | member read s | members wb s | messages wb s | downloads s "
          "(files) | written MiB | rest MiB | peak MiB | texts MiB | (peak−rest)/texts | UI answer ms "
          "(idle; idle thread) | timer gap ms (UI busy; idle) |")
    print("|" + "---|" * 22)
    for r in results:
        s = r["stages"]
        downloads = s.get("downloads", {})
        answer = "–"
        if "ui_longest_response_ms" in r:
            answer = f"{r['ui_longest_response_ms']:.0f} ({r['idle_longest_response_ms']:.0f}"
            if "idle_thread_longest_response_ms" in r:
                answer += f"; {r['idle_thread_longest_response_ms']:.0f}"
            answer += ")"
        # Earlier results named the timer gap a stall.
        gap = r.get("ui_longest_timer_gap_ms", r.get("ui_longest_stall_ms"))
        busy = r.get("ui_longest_busy_ms")
        idle = r.get("idle_longest_timer_gap_ms", r.get("idle_longest_stall_ms"))
        gap_text = f"{gap:.0f}"
        if busy is not None:
            gap_text += f" ({busy:.0f}; {idle:.0f})"
        written = r.get("written_mib")
        with_floor = r["history_floor_s"] > 0
        ratio = f"{r['wall_over_floor_plus_workbooks']:.2f}" if with_floor else "–"
        late_ratio = r.get("wall_over_floor_late_workbooks")
        late_ratio = f"{late_ratio:.2f}" if with_floor and late_ratio is not None else "–"
        late = r.get("history_late_s")
        floor = f"{r['history_floor_s']:.1f}" + ("" if late is None else f"; {late:.1f}")
        print(f"| {r['label']} | {r['posts']:,} | {r['members']:,} | {r['latency_ms']:g} | "
              f"{'on' if r['downloads'] else 'off'} | {r['wall_s']:.1f} | "
              f"{r['cpu_s']:.1f} ({r['stand_in_cpu_s']:.1f}) | "
              f"{seconds(s['history_read'])} ({floor}) | "
              f"{ratio} | {late_ratio} | {r['program_ms_per_page']:.2f} | {seconds(s['member_read'])} | "
              f"{seconds(s.get('member_workbook'))} | {seconds(s.get('message_workbook'))} | "
              f"{seconds(downloads)} ({downloads.get('requests', 0)}) | "
              f"{'–' if written is None else f'{written:.0f}'} | {r['rest_mib']:.0f} | "
              f"{r['peak_mib']:.0f} | {r['text_mib']:.0f} | "
              f"{r['peak_over_rest_per_text_byte']:.2f} | {answer} | {gap_text} |")


def read_rows(results):
    """What a run was asked to read (the count, the period, the statistics switch) and what it read:
    for the runs that record it."""
    print("| label | posts | count | period | «Статистика постов» | latency ms | rows | pages | "
          "by date | served newer than the end (pages) | served older than the start | wall s | "
          "CPU s | history read s | messages wb s | peak MiB |")
    print("|" + "---|" * 16)
    for r in results:
        s = r["stages"]
        period = r["period"]
        shown = "–"
        if period["from"] or period["to"]:
            shown = f"{period['from'] or '…'}–{period['to'] or '…'}"
        served = r["history_served"]

        def figure(value):
            return "–" if value is None else f"{value:,}"

        newer = figure(served["newer_than_end"])
        if served["pages_newer_than_end"] is not None:
            newer += f" ({served['pages_newer_than_end']:,})"
        rows = "–" if r["rows"] is None else f"{r['rows']:,}"
        print(f"| {r['label']} | {r['posts']:,} | {r['count']:,} | {shown} | "
              f"{'on' if r['post_stats'] else 'off'} | {r['latency_ms']:g} | {rows} | "
              f"{r['history_pages']:,} | {r['message_by_date_requests']} | {newer} | "
              f"{figure(served['older_than_start'])} | {r['wall_s']:.1f} | {r['cpu_s']:.1f} | "
              f"{seconds(s['history_read'])} | {seconds(s.get('message_workbook'))} | "
              f"{r['peak_mib']:.0f} |")


def compare_rows(results):
    print("| label | table | rows | ours s | bare libxlsxwriter s | pandas+XlsxWriter s | pandas+openpyxl s "
          "| openpyxl/ours | ours/bare | ours MiB | bare MiB | pandas+openpyxl MiB |")
    print("|" + "---|" * 12)
    for r in results:
        for table in ("messages", "members"):
            w = r[table]["writers"]
            ratios = r[table]["ratios"]

            def cell(writer, key="seconds", form="{:.2f}"):
                return form.format(w[writer][key]) if writer in w else "–"

            openpyxl = ratios.get("pandas_openpyxl_over_ours")
            print(f"| {r['label']} | {table} | {r['rows'] if table == 'messages' else r['member_rows']:,} | "
                  f"{cell('ours')} | {cell('bare')} | {cell('pandas_xlsxwriter')} | "
                  f"{cell('pandas_openpyxl')} | "
                  f"{'–' if openpyxl is None else f'{openpyxl:.1f}'} | "
                  f"{ratios['ours_over_bare']:.2f} | {cell('ours', 'write_mib', '{:.0f}')} | "
                  f"{cell('bare', 'write_mib', '{:.0f}')} | "
                  f"{cell('pandas_openpyxl', 'write_mib', '{:.0f}')} |")


def startup_rows(results):
    print("| label | window shown, median s | fastest s | resting MiB |")
    print("|---|---|---|---|")
    for r in results:
        print(f"| {r['label']} | {r['window_mapped_median_s']:.3f} | "
              f"{r['window_mapped_fastest_s']:.3f} | {r['rest_mib_median']:.0f} |")


def main():
    results = []
    for name in sys.argv[1:] or ["bench_results.jsonl"]:
        with open(name, encoding="utf-8") as lines:
            results += [json.loads(line) for line in lines if line.strip()]
    for kind, show in (("run_bench", run_rows), ("workbook_compare", compare_rows),
                       ("startup_bench", startup_rows)):
        chosen = [r for r in results if r.get("benchmark") == kind]
        if chosen:
            show(chosen)
            print()
    # Earlier results did not record the count, the period or the switch.
    reads = [r for r in results if r.get("benchmark") == "run_bench" and "period" in r]
    if reads:
        read_rows(reads)
        print()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes calendars of recurrence rules built to be expensive, for timing the
velmora tool on them (velmora agenda --days 365, velmora check) with
/usr/bin/time -v:
  minutely.ics      one FREQ=MINUTELY rule among four plain events (1 KB)
  secondly.ics      the same with FREQ=SECONDLY;BYSECOND=0
  extreme.ics       eleven rules with every week number, hour, minute and
                    second, cut by BYSETPOS (9.5 KB)
  longlists.ics     sixteen rules with long BY lists (8 KB)
  longlists21k.ics  forty of them (20 KB)
With --small, the extreme and long-list files are smaller (the versions in the
fuzz corpus). The last argument, if not an option, is the output folder.
    benchmarks/recurrence/hostile-calendars.py [--small] [FOLDER]"""
import sys

def cal(events):
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Velmora//hostile//EN\r\n" + "".join(events) + "END:VCALENDAR\r\n"

def fold(line):
    b = line.encode(); out = []
    while len(b) > 75:
        out.append(b[:75]); b = b' ' + b[75:]
    out.append(b)
    return b"\r\n".join(out).decode() + "\r\n"

def ev(uid, rrule, summ, start="20270105T090000", tz="Europe/Berlin", dur="PT1M"):
    r = fold("RRULE:" + rrule) if rrule else ""
    return (f"BEGIN:VEVENT\r\nUID:{uid}\r\nDTSTAMP:20270101T000000Z\r\nDTSTART;TZID={tz}:{start}\r\n"
            f"DURATION:{dur}\r\nSUMMARY:{summ}\r\nLOCATION:Room 4\r\n{r}END:VEVENT\r\n")

def nums(a, b, step=1):
    return ",".join(str(i) for i in range(a, b, step))

def minutely(second):
    first = ev("s1@hostile.example", "FREQ=SECONDLY;BYSECOND=0", "Every minute by the second") if second \
        else ev("m1@hostile.example", "FREQ=MINUTELY", "Every minute")
    return cal([first,
                ev("d1@hostile.example", "FREQ=DAILY", "Stand-up", dur="PT15M"),
                ev("w1@hostile.example", "FREQ=WEEKLY;BYDAY=MO,WE,FR", "Review", dur="PT1H"),
                ev("o1@hostile.example", None, "Dentist", dur="PT1H"),
                ev("y1@hostile.example", "FREQ=YEARLY", "Anniversary", dur="PT2H")])

def extreme(small):
    wk = nums(1, 54) if not small else nums(1, 54, 4)
    hr = nums(0, 24); mi = nums(0, 60); md = nums(1, 32); days = "MO,TU,WE,TH,FR,SA,SU"
    sp = ",".join(str(i) for i in list(range(1, 30)) + [-i for i in range(1, 30)])
    rules = [f"FREQ=YEARLY;BYWEEKNO={wk};BYHOUR={hr};BYMINUTE={mi};BYSECOND={mi};BYSETPOS={sp}",
             f"FREQ=YEARLY;BYWEEKNO={wk};BYDAY={days};BYHOUR={hr};BYMINUTE={mi};BYSECOND={mi};BYSETPOS=1,-1,100,-100,366",
             f"FREQ=MONTHLY;BYMONTHDAY={md};BYHOUR={hr};BYMINUTE={mi};BYSECOND={mi};BYSETPOS={sp}",
             f"FREQ=WEEKLY;BYDAY={days};BYHOUR={hr};BYMINUTE={mi};BYSECOND={mi};BYSETPOS=-1,1,2,3",
             f"FREQ=YEARLY;BYYEARDAY={nums(1, 367, 3)};BYHOUR={hr};BYMINUTE={mi};BYSECOND={mi};BYSETPOS={sp}",
             f"FREQ=DAILY;BYHOUR={hr};BYMINUTE={mi};BYSECOND={mi};BYSETPOS=1,-1,300",
             f"FREQ=YEARLY;BYMONTH={nums(1, 13)};BYWEEKNO={wk};BYMONTHDAY={md};BYDAY={days};BYHOUR={hr};BYMINUTE={mi};BYSECOND={mi};BYSETPOS=-2,2",
             f"FREQ=MONTHLY;BYDAY={days};BYHOUR={hr};BYMINUTE={mi};BYSECOND={mi};BYSETPOS=-366,366,-1",
             f"FREQ=YEARLY;BYWEEKNO=-1,-2,-3,53,52;BYDAY={days};BYHOUR={hr};BYMINUTE={mi};BYSECOND={mi};BYSETPOS={sp}",
             f"FREQ=HOURLY;BYMINUTE={mi};BYSECOND={mi};BYSETPOS=-1,1,300",
             f"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29,30,31;BYHOUR={hr};BYMINUTE={mi};BYSECOND={mi};BYSETPOS={sp}"]
    if small:
        rules = rules[:4]
    return cal([ev(f"by{i}@hostile.example", r, f"Extreme {i}") for i, r in enumerate(rules)])

def long_lists(n, repeat):
    events = []
    for i in range(n):
        rule = ["FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "FREQ=MONTHLY;BYMONTHDAY=" + nums(1, 29),
                "FREQ=YEARLY;BYMONTH=" + nums(1, 13) + ";BYMONTHDAY=1,15", "FREQ=DAILY"][i % 4]
        rule += (";BYMONTH=" + nums(1, 13) if "BYMONTH" not in rule else "") + ";BYHOUR=" + nums(8, 18) + ";BYMINUTE=" + nums(0, 60, 60 // repeat)
        if i % 2:
            rule += ";BYSECOND=0,30"
        events.append(ev(f"long{i}@hostile.example", rule + ";COUNT=5000" if i % 3 == 0 else rule, f"Long lists {i}"))
    return cal(events)

if __name__ == "__main__":
    small = "--small" in sys.argv
    out = sys.argv[-1] if len(sys.argv) > 1 and not sys.argv[-1].startswith("--") else "."
    files = {"minutely.ics": minutely(False), "secondly.ics": minutely(True), "extreme.ics": extreme(small),
             "longlists.ics": long_lists(16, 12 if small else 60)}
    if not small:
        files["longlists21k.ics"] = long_lists(40, 60)
    for name, text in files.items():
        open(f"{out}/{name}", "w", newline="").write(text)
        print(name, len(text.encode()))

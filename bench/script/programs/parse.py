# Twin of parse.pas: delimited lines taken apart with find and slices, fields summed.
LINES = 100000
sum_id = sum_amount = sum_qty = name_chars = flagged = dated = 0
x = 1
for i in range(1, LINES + 1):
    x = (x * 75 + 74) % 65537
    line = ("PID" + str(x) + "|" + "Patient " + str(x % 997) + "|" + str(x % 10007) + "|" + str(i % 13) +
            "|" + "2024" + str(10 + i % 3) + str(10 + i % 19) + "|")
    if x % 5 == 0:
        line = line + "F"
    rest = line
    field = 0
    while rest != "":
        p = rest.find("|")
        if p < 0:
            value = rest
            rest = ""
        else:
            value = rest[:p]
            rest = rest[p + 1:]
        field += 1
        if field == 1:
            sum_id += int(value[3:])
        elif field == 2:
            name_chars += len(value.strip())
        elif field == 3:
            sum_amount += int(value)
        elif field == 4:
            sum_qty += int(value)
        elif field == 5:
            if value[:4] == "2024":
                dated += 1
        elif field == 6:
            if value == "F":
                flagged += 1
print(LINES, sum_id, name_chars, sum_amount, sum_qty, dated, flagged)

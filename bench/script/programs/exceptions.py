# Twin of exceptions.pas: ValueError from int() and an exception class of our own, caught by class.
ROUNDS = 40000
converted = bad_numbers = own_errors = cleanups = reraised = msg_chars = 0


class ScriptError(Exception):
    pass


def check_value(value):
    if value % 7 == 0:
        raise ScriptError("Value " + str(value) + " is not allowed")


def process(value):
    global cleanups
    try:
        check_value(value)
    finally:
        cleanups += 1


x = 1
for i in range(1, ROUNDS + 1):
    x = (x * 75 + 74) % 65537
    try:
        if x % 3 == 0:
            v = int("N" + str(x))
        else:
            v = int(str(x))
        converted += 1
        process(v)
    except ValueError:
        bad_numbers += 1
    except Exception as e:
        own_errors += 1
        msg_chars += len(str(e))
    if i % 5 == 0:
        try:
            try:
                check_value(i)
            except Exception:
                raise
        except Exception:
            reraised += 1
print(converted, bad_numbers, own_errors, cleanups, reraised, msg_chars)

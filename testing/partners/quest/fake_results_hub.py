#!/usr/bin/python3
"""A fake of the Quest Care360 results hub (SOAP 1.1, RPC/encoded) on loopback, for tests.

A request without credentials is answered 401 with a Basic challenge; the user name picks the
scenario (the password must be --password). Every request is checked: path, content type, the empty
quoted SOAPAction, the SOAP 1.1 envelope, the operation in --namespace with its members
(getHL7Results: maxMessages 10000, retrieveFinalsOnly and retrieveObsoleteResults false;
getMoreHL7Results: the requestId of the batch before; acknowledgeHL7Results: that batch's
requestId and, for every item, a base64 HL7 acknowledgement whose MSA-2 equals the item's controlId
and names a result of the batch). One JSON object a line is logged:
  {"event": "challenge"} or {"event": "request", "op": ..., "errors": [...], "acks": [controlIds],
   "members": [[name, text], ...]}   (members: what getResults' resultsRequest held, in order)

The text operations answer the same batches: getResults (whatever its request holds) and
getMoreResults give each message as an xsd:string item, acknowledgeResults takes acknowledgements as
strings (each checked as above; "acks" logs their MSA-2). getProviderAccounts answers two accounts,
the second with a nil accountName and no provider. A GET of the endpoint with "?wsdl" answers the
service description: service "ResultsService" with port "ResultsServicePort" at this endpoint
(logged {"event": "description"}).

Scenarios (batches of control IDs; answers alternate as said):
  inline2001   one batch of three, members inline, 2001 schema-instance namespace
  multiref1999 two batches (isMore on the first), members as href/multiRef, 1999 namespace,
               array items named "HL7Message"
  empty        no results
  hostile      IDs "", "../up", "a/b", "a\\b", "ctl\\t1", "del\\x7f", "..", "good"
  duplicate    "dup", "dup", "dup"
  resend       "good", an ID of 300 characters, "good" again; the same batch on every run, as a
               hub sends what it holds again until it is acknowledged
  junk         "junk1" (a text that is no HL7 message), "ok"
  fault        a SOAP fault on getHL7Results

usage: fake_results_hub.py --port-file F --log F --namespace URI --password P
"""
import argparse
import base64
import http.server
import json
import os
import threading
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
ENC = "http://schemas.xmlsoap.org/soap/encoding/"
PATH = "/resultsHub/observations/hl7"
XSI = {"2001": "http://www.w3.org/2001/XMLSchema-instance", "1999": "http://www.w3.org/1999/XMLSchema-instance"}
LOCK = threading.Lock()


def hl7(control):
    if control.startswith("junk"):
        return "this is no HL7 message"
    return ("MSH|^~\\&|LAB|HUB|PM|PRACTICE|20261214120000||ORU^R01|%s|P|2.3\r"
            "PID|1||4711||M\u00fcller^Anna\r"
            "OBX|1|ST|GLU^Glucose||5.4 <&>|mmol/L\r" % control)


SCENARIOS = {
    "inline2001": ("2001", False, [["R1", "R2", "R3"]]),
    "multiref1999": ("1999", True, [["M1", "M2"], ["M3"]]),
    "empty": ("2001", False, [[]]),
    "hostile": ("2001", False, [["", "../up", "a/b", "a\\b", "ctl\t1", "del\x7f", "..", "good"]]),
    "duplicate": ("2001", False, [["dup", "dup", "dup"]]),
    "resend": ("2001", False, [["good", "L" * 300, "good"]]),
    "junk": ("2001", False, [["junk1", "ok"]]),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    state = {}

    def log_message(self, *args):
        pass

    def record(self, entry):
        with LOCK:
            with open(self.server.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def answer(self, status, body, content_type="text/xml; charset=utf-8", extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(body)

    def batch_answer(self, op, scenario, index):
        year, multiref, batches = SCENARIOS[scenario]
        ids = batches[index]
        more = "true" if index + 1 < len(batches) else "false"
        req_id = "REQ-%s-%d" % (scenario, index)
        xsi = XSI[year]
        head = ('<?xml version="1.0" encoding="utf-8"?><soapenv:Envelope xmlns:soapenv="%s" '
                'xmlns:xsi="%s" xmlns:xsd="http://www.w3.org/%s/XMLSchema" xmlns:soapenc="%s">'
                '<soapenv:Body>' % (SOAP11, xsi, year, ENC))
        resp = '<ns1:%sResponse xmlns:ns1="%s" soapenv:encodingStyle="%s">' % (op, self.server.namespace, ENC)
        msgs = [(c, base64.b64encode(hl7(c).encode("utf-8")).decode()) for c in ids]
        if not multiref:
            items = "".join('<item xsi:type="HL7Message"><controlId xsi:type="xsd:string">%s</controlId>'
                            '<message xsi:type="xsd:base64Binary">%s</message></item>' % (escape(c), m)
                            for c, m in msgs)
            body = (resp + '<return xsi:type="HL7ResultsResponse"><HL7Messages soapenc:arrayType="HL7Message[%d]">'
                    '%s</HL7Messages><isMore xsi:type="xsd:boolean">%s</isMore><requestId xsi:type="xsd:string">'
                    '%s</requestId></return></ns1:%sResponse>' % (len(msgs), items, more, req_id, op))
        else:
            refs = "".join('<HL7Message href="#id%d"/>' % (i + 2) for i in range(len(msgs)))
            body = (resp + '<return href="#id0"/></ns1:%sResponse>' % op +
                    '<multiRef id="id0" soapenc:root="0"><HL7Messages href="#id1"/><isMore>%s</isMore>'
                    '<requestId>%s</requestId></multiRef>' % (more, req_id) +
                    '<multiRef id="id1" soapenc:root="0" xsi:type="soapenc:Array">%s</multiRef>' % refs +
                    "".join('<multiRef id="id%d" soapenc:root="0"><controlId>%s</controlId><message>%s</message>'
                            '</multiRef>' % (i + 2, escape(c), m) for i, (c, m) in enumerate(msgs)))
        self.state[scenario] = (index, req_id, ids)
        return (head + body + "</soapenv:Body></soapenv:Envelope>").encode("utf-8")

    def do_GET(self):
        if self.path != PATH + "?wsdl":
            self.answer(404, b"", "text/plain")
            return
        self.record({"event": "description"})
        location = "http://127.0.0.1:%d%s" % (self.server.server_address[1], PATH)
        self.answer(200, ('<?xml version="1.0"?><definitions xmlns="http://schemas.xmlsoap.org/wsdl/" '
                          'xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" targetNamespace="%s">'
                          '<service name="ResultsService"><port name="ResultsServicePort" binding="x">'
                          '<soap:address location="%s"/></port></service></definitions>'
                          % (self.server.namespace, location)).encode())

    def text_answer(self, op, scenario, index):
        _, _, batches = SCENARIOS[scenario]
        ids = batches[index]
        more = "true" if index + 1 < len(batches) else "false"
        req_id = "TXT-%s-%d" % (scenario, index)
        items = "".join('<item xsi:type="xsd:string">%s</item>' % escape(hl7(c), {"\r": "&#13;"}) for c in ids)
        self.state["text:" + scenario] = (index, req_id, ids)
        return ('<?xml version="1.0" encoding="utf-8"?><soapenv:Envelope xmlns:soapenv="%s" '
                'xmlns:xsi="%s" xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:soapenc="%s"><soapenv:Body>'
                '<ns1:%sResponse xmlns:ns1="%s" soapenv:encodingStyle="%s"><return xsi:type="ResultsResponse">'
                '<HL7Messages xsi:type="soapenc:Array" soapenc:arrayType="xsd:string[%d]">%s</HL7Messages>'
                '<isMore xsi:type="xsd:boolean">%s</isMore><requestId xsi:type="xsd:string">%s</requestId>'
                '</return></ns1:%sResponse></soapenv:Body></soapenv:Envelope>'
                % (SOAP11, XSI["2001"], ENC, op, self.server.namespace, ENC, len(ids), items, more, req_id,
                   op)).encode("utf-8")

    def accounts_answer(self):
        return ('<?xml version="1.0" encoding="utf-8"?><soapenv:Envelope xmlns:soapenv="%s" xmlns:xsi="%s" '
                'xmlns:soapenc="%s"><soapenv:Body><ns1:getProviderAccountsResponse xmlns:ns1="%s">'
                '<return soapenc:arrayType="ProviderAccount[2]">'
                '<item><accountId>A1</accountId><accountName>Main &amp; Co</accountName><description>d1'
                '</description><descriptiveName>Main office</descriptiveName><internalId>7</internalId>'
                '<provider><description>Dr</description><name>Jones</name></provider></item>'
                '<item><accountId>A2</accountId><accountName xsi:nil="true"/></item>'
                '</return></ns1:getProviderAccountsResponse></soapenv:Body></soapenv:Envelope>'
                % (SOAP11, XSI["2001"], ENC, self.server.namespace)).encode("utf-8")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        auth = self.headers.get("Authorization")
        if not auth:
            self.record({"event": "challenge"})
            self.answer(401, b"", "text/plain", {"WWW-Authenticate": 'Basic realm="hub"'})
            return
        errors = []
        user, _, password = base64.b64decode(auth.split(" ", 1)[1]).decode().partition(":")
        if not auth.startswith("Basic ") or password != self.server.password or user not in SCENARIOS and user != "fault":
            errors.append("credentials")
        if self.path != PATH:
            errors.append("path " + self.path)
        if self.headers.get("Content-Type") != "text/xml; charset=utf-8":
            errors.append("content type")
        if self.headers.get("SOAPAction") != '""':
            errors.append("SOAPAction " + str(self.headers.get("SOAPAction")))
        op_name, acks, reply, members = None, [], None, []
        try:
            root = ET.fromstring(body)
            op = root.find("{%s}Body" % SOAP11)[0]
            if not op.tag.startswith("{%s}" % self.server.namespace):
                errors.append("namespace " + op.tag)
            op_name = op.tag.split("}")[1]
            if op.get("{%s}encodingStyle" % SOAP11) != ENC:
                errors.append("encodingStyle")
            if op_name == "getHL7Results":
                rr = op.find("resultsRequest")
                vals = {c.tag: c.text for c in rr}
                if vals != {"maxMessages": "10000", "retrieveFinalsOnly": "false", "retrieveObsoleteResults": "false"}:
                    errors.append("resultsRequest %r" % vals)
                if user == "fault":
                    reply = (500, ('<?xml version="1.0"?><e:Envelope xmlns:e="%s"><e:Body><e:Fault><faultcode>e:Server'
                                   '</faultcode><faultstring>Hub is down</faultstring></e:Fault></e:Body></e:Envelope>'
                                   % SOAP11).encode())
                elif not errors:
                    reply = (200, self.batch_answer("getHL7Results", user, 0))
            elif op_name == "getResults":
                rr = op.find("resultsRequest")
                for c in rr:
                    if len(c):
                        members.append([c.tag, [i.text for i in c]])
                    else:
                        members.append([c.tag, c.text])
                if not errors:
                    reply = (200, self.text_answer("getResults", user, 0))
            elif op_name == "getMoreResults":
                index, req_id, _ = self.state.get("text:" + user, (None, None, None))
                if op.find("requestId").text != req_id:
                    errors.append("requestId of getMoreResults")
                elif not errors:
                    reply = (200, self.text_answer("getMoreResults", user, index + 1))
            elif op_name == "acknowledgeResults":
                index, req_id, ids = self.state.get("text:" + user, (None, None, []))
                if op.find("requestId").text != req_id:
                    errors.append("requestId of text acknowledgement")
                for item in list(op.find("acknowledgeMessages")):
                    msa = [s for s in (item.text or "").split("\r") if s.startswith("MSA|")]
                    ctrl = msa[0].split("|")[2] if msa else ""
                    if ctrl not in ids:
                        errors.append("acknowledged unknown " + ctrl)
                    acks.append(ctrl)
                reply = (200, ('<?xml version="1.0"?><e:Envelope xmlns:e="%s"><e:Body><n:acknowledgeResultsResponse '
                               'xmlns:n="%s"/></e:Body></e:Envelope>' % (SOAP11, self.server.namespace)).encode())
            elif op_name == "getProviderAccounts":
                if len(op):
                    errors.append("getProviderAccounts takes no argument")
                reply = (200, self.accounts_answer())
            elif op_name == "getMoreHL7Results":
                index, req_id, _ = self.state.get(user, (None, None, None))
                if op.find("requestId").text != req_id:
                    errors.append("requestId of getMore")
                elif not errors:
                    reply = (200, self.batch_answer("getMoreHL7Results", user, index + 1))
            elif op_name == "acknowledgeHL7Results":
                index, req_id, ids = self.state.get(user, (None, None, []))
                if op.find("requestId").text != req_id:
                    errors.append("requestId of acknowledgement")
                for item in list(op.find("acknowledgeMessages")):
                    ctrl = item.find("controlId").text or ""
                    ack = base64.b64decode(item.find("message").text).decode("utf-8")
                    msa = [s for s in ack.split("\r") if s.startswith("MSA|")]
                    if not msa or msa[0].split("|")[2] != ctrl:
                        errors.append("MSA-2 of " + ctrl)
                    if ctrl not in ids:
                        errors.append("acknowledged unknown " + ctrl)
                    acks.append(ctrl)
                reply = (200, ('<?xml version="1.0"?><e:Envelope xmlns:e="%s"><e:Body><n:acknowledgeHL7ResultsResponse '
                               'xmlns:n="%s"/></e:Body></e:Envelope>' % (SOAP11, self.server.namespace)).encode())
            else:
                errors.append("operation " + op_name)
        except Exception as e:  # a request the fake cannot read is an error of the client
            errors.append("unreadable: %r" % e)
        self.record({"event": "request", "op": op_name, "errors": errors, "acks": acks, "members": members})
        if errors or reply is None:
            self.answer(400, b"")
        else:
            self.answer(*reply)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--namespace", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.log_path = args.log
    server.namespace = args.namespace
    server.password = args.password
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()

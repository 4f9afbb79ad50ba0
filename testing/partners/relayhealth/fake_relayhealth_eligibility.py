#!/usr/bin/python3
"""A fake of the RelayHealth eligibility web service (SOAP 1.1, document/literal) on loopback.

A GET of "/Interfaces/EligibilityService/Eligibility.serviceagent?wsdl" answers the service
description: service "Eligibility.serviceagent" with port "EligibilityEndpoint" at this fake's
endpoint (logged {"event": "description"}).

A request without credentials is answered 401 with a Basic challenge. Then it checks: the path, the
content type, the SOAPAction (the endpoint's path, "/" and the operation), the SOAP 1.1 envelope,
the operation element in the namespace given with --namespace followed by "/", the Basic credentials
against --account USER:PASSWORD, and the captured body with `xmllint --noout`. The operations:
  GetEligibilityEDI, GetEligibilityXML  children UserID, Password, SubmitterID, ClientInfo, EDI in that
                                        order and namespace, the account again in UserID and Password
  GetEligibilityXMLtoEDI, GetEligibility  one child Request; its members (nested ones as "Parent/Name")
                                        are logged in the order sent as "members": [[name, text], ...]
It logs one JSON object a line: {"event": "challenge"} or {"event": "request", "op": ..., "errors":
[...], "submitter": ..., "clientinfo": ..., "edi": ..., "members": ...}.
GetEligibilityXML and GetEligibility answer a Transaction with every kind of member (the EDI text or
the Request's PatientLastName in PayerResponseEDI after "271*"); GetEligibilityXMLtoEDI answers
EligResponse "271*" and PatientLastName. For GetEligibilityEDI the EDI text picks the answer:
  FAULT      a SOAP fault "Payer not available"
  FAULTECHO  a SOAP fault that repeats the account back, password included, in its text and detail
  NORESULT   an answer element without GetEligibilityResult
  NOELIG     GetEligibilityResult without EligResponse
  HTTP404    a 404 without envelope
  STALL      half an answer, then nothing
  anything else: EligResponse "271*" followed by the EDI text as received

usage: fake_relayhealth_eligibility.py --port-file F --log F --namespace URI --account USER:PASSWORD
"""
import argparse
import base64
import http.server
import json
import os
import subprocess
import tempfile
import threading
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

SOAP11 = "http://schemas.xmlsoap.org/soap/envelope/"
PATH = "/Interfaces/EligibilityService/Eligibility.serviceagent/EligibilityEndpoint"
DESCRIPTION_PATH = "/Interfaces/EligibilityService/Eligibility.serviceagent?wsdl"
WSDL = "http://schemas.xmlsoap.org/wsdl/"
EDI_OPS = ("GetEligibilityEDI", "GetEligibilityXML")
REQUEST_OPS = ("GetEligibilityXMLtoEDI", "GetEligibility")
MAX_BODY = 16 * 1024 * 1024
LOCK = threading.Lock()


def envelope(inner):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s"><soap:Body>%s'
            '</soap:Body></soap:Envelope>' % (SOAP11, inner)).encode("utf-8")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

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

    def do_GET(self):
        if self.path != DESCRIPTION_PATH:
            self.answer(404, b"not here", "text/plain")
            return
        self.record({"event": "description"})
        location = "http://127.0.0.1:%d%s" % (self.server.server_address[1], PATH)
        self.answer(200, ('<?xml version="1.0" encoding="utf-8"?><wsdl:definitions xmlns:wsdl="%s" '
                          'xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" xmlns:tns="%s" targetNamespace="%s">'
                          '<wsdl:service name="Eligibility.serviceagent"><wsdl:port name="OtherEndpoint" '
                          'binding="tns:Other"><soap:address location="http://127.0.0.1:1/other"/></wsdl:port>'
                          '<wsdl:port name="EligibilityEndpoint" binding="tns:EligibilityEndpointBinding">'
                          '<soap:address location="%s"/></wsdl:port></wsdl:service></wsdl:definitions>'
                          % (WSDL, self.server.namespace, self.server.namespace, location)).encode())

    def transaction(self, op, payer):
        t = ('<errorcode>0</errorcode><transactionid>T-1</transactionid><type>271</type>'
             '<TrackingInformation><Payor>ACME &amp; Co</Payor><UserTraceID>U1</UserTraceID></TrackingInformation>'
             '<SearchCriteria><OptionUsed>2</OptionUsed><SearchItemList>'
             '<SearchItem><Field>DOB</Field><Value>19800101</Value></SearchItem>'
             '<SearchItem><Field>NAME</Field><Code></Code></SearchItem></SearchItemList></SearchCriteria>'
             '<ParsedResponse><rejectionFound>false</rejectionFound></ParsedResponse>'
             '<PayerResponseEDI>%s</PayerResponseEDI>' % escape("271*" + payer, {"\r": "&#13;"}))
        return envelope('<%sResponse xmlns="%s/"><GetEligibilityResult>%s</GetEligibilityResult></%sResponse>'
                        % (op, self.server.namespace, t, op))

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        if length > MAX_BODY:
            self.answer(413, b"")
            return
        body = self.rfile.read(length)
        auth = self.headers.get("Authorization")
        if not auth:
            self.record({"event": "challenge"})
            self.answer(401, b"", "text/plain", {"WWW-Authenticate": 'Basic realm="eligibility"'})
            return
        errors = []
        if self.path != PATH:
            errors.append("path " + self.path)
        if self.headers.get("Content-Type") != "text/xml; charset=utf-8":
            errors.append("content type " + str(self.headers.get("Content-Type")))
        action = self.headers.get("SOAPAction") or ""
        user, password = self.server.account
        expected = "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
        if auth != expected:
            errors.append("credentials")
        with tempfile.NamedTemporaryFile(suffix=".xml", delete=False) as f:
            f.write(body)
            captured = f.name
        lint = subprocess.run(["/usr/bin/xmllint", "--noout", captured], capture_output=True)
        os.unlink(captured)
        if lint.returncode != 0:
            errors.append("xmllint: " + lint.stderr.decode("utf-8", "replace"))
        values = {}
        members = []
        op_name = None
        ns = "{" + self.server.namespace + "/}"
        try:
            root = ET.fromstring(body)
            if root.tag != "{%s}Envelope" % SOAP11:
                errors.append("envelope " + root.tag)
            bodies = [c for c in root if c.tag == "{%s}Body" % SOAP11]
            op = bodies[0][0] if bodies and len(bodies[0]) else None
            op_name = op.tag[len(ns):] if op is not None and op.tag.startswith(ns) else None
            if action != '"%s/%s"' % (PATH, op_name):
                errors.append("SOAPAction " + action)
            if op_name in REQUEST_OPS:
                request = list(op)
                if [c.tag for c in request] != [ns + "Request"]:
                    errors.append("elements " + ",".join(c.tag for c in request))

                def walk(node, prefix):
                    for c in node:
                        if not c.tag.startswith(ns):
                            errors.append("namespace of " + c.tag)
                        name = prefix + c.tag[len(ns):]
                        if len(c):
                            members.append([name, None])
                            walk(c, name + "/")
                        else:
                            members.append([name, c.text or ""])
                if request:
                    walk(request[0], "")
            elif op_name not in EDI_OPS:
                errors.append("operation " + (op.tag if op is not None else "missing"))
            else:
                names = [c.tag for c in op]
                want = [ns + n for n in ("UserID", "Password", "SubmitterID", "ClientInfo", "EDI")]
                if names != want:
                    errors.append("elements " + ",".join(names))
                for c in op:
                    values[c.tag[len(ns):] if c.tag.startswith(ns) else c.tag] = c.text or ""
                if values.get("UserID") != user or values.get("Password") != password:
                    errors.append("account in the body")
        except ET.ParseError as e:
            errors.append("not XML: %s" % e)
        edi = values.get("EDI", "")
        self.record({"event": "request", "op": op_name, "errors": errors, "submitter": values.get("SubmitterID"),
                     "clientinfo": values.get("ClientInfo"), "edi": edi, "members": members})
        if errors:
            self.answer(400, b"")
            return
        resp_ns = self.server.namespace + "/"
        last_name = dict((m[0], m[1]) for m in members).get("SearchCriteria/PatientLastName") or ""
        if op_name == "GetEligibilityXML":
            self.answer(200, self.transaction(op_name, edi))
            return
        if op_name == "GetEligibility":
            self.answer(200, self.transaction(op_name, last_name))
            return
        if op_name == "GetEligibilityXMLtoEDI":
            self.answer(200, envelope('<GetEligibilityXMLtoEDIResponse xmlns="%s"><GetEligibilityXMLtoEDIResult>'
                                      '<ClientInfo>ci</ClientInfo><EligResponse>%s</EligResponse>'
                                      '</GetEligibilityXMLtoEDIResult></GetEligibilityXMLtoEDIResponse>'
                                      % (resp_ns, escape("271*" + last_name))))
            return
        if edi == "FAULT":
            self.answer(500, envelope("<soap:Fault><faultcode>soap:Server</faultcode>"
                                      "<faultstring>Payer not available</faultstring></soap:Fault>"))
        elif edi == "FAULTECHO":
            user, password = self.server.account
            self.answer(500, envelope("<soap:Fault><faultcode>soap:Client</faultcode><faultstring>%s</faultstring>"
                                      "<detail>%s</detail></soap:Fault>"
                                      % (escape("Login refused for %s/%s" % (user, password)),
                                         escape(password))))
        elif edi == "NORESULT":
            self.answer(200, envelope('<GetEligibilityEDIResponse xmlns="%s"/>' % resp_ns))
        elif edi == "NOELIG":
            self.answer(200, envelope('<GetEligibilityEDIResponse xmlns="%s"><GetEligibilityResult>'
                                      '<ClientInfo>c</ClientInfo></GetEligibilityResult>'
                                      '</GetEligibilityEDIResponse>' % resp_ns))
        elif edi == "HTTP404":
            self.answer(404, b"not here", "text/plain")
        elif edi == "STALL":
            whole = envelope("<x/>")
            self.send_response(200)
            self.send_header("Content-Type", "text/xml; charset=utf-8")
            self.send_header("Content-Length", str(len(whole)))
            self.end_headers()
            self.wfile.write(whole[:20])
            self.wfile.flush()
            time.sleep(120)
        else:
            self.answer(200, envelope('<GetEligibilityEDIResponse xmlns="%s"><GetEligibilityResult>'
                                      '<ClientInfo></ClientInfo><EligResponse>%s</EligResponse>'
                                      '</GetEligibilityResult></GetEligibilityEDIResponse>'
                                      % (resp_ns, escape("271*" + edi, {"\r": "&#13;"}))))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--namespace", required=True)
    parser.add_argument("--account", required=True)
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.log_path = args.log
    server.namespace = args.namespace
    server.account = tuple(args.account.split(":", 1))
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()

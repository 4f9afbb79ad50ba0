#!/usr/bin/python3
"""A fake of the BOLD registry's web service on loopback, for tests.

It checks every request the way the registry would see it and records what it saw, one JSON object
a line, in the log file:
  path, SOAP 1.2 content type with the action, the envelope's namespace, the operation element,
  the element order of every type (xmllint --schema against BoldService.xsd), the account after a
  401 challenge, and the vendor key that belongs to that account.
A request that fails a check is answered 400 and its errors are logged. Otherwise the request's
RequestId picks the answer: "fault" a SOAP fault, "drop" a closed connection, "stall" an answer that
stops half-way, "http404" a 404; anything else a success.

A GET of the service's path with "?wsdl", after the same challenge, answers the service description:
service "BoldService" with port "BoldServiceSoap" (SOAP 1.1, an address elsewhere) and port
"BoldServiceSoap12" at this fake's service address (logged {"event": "description", "user": ...}).

usage: fake_bold_registry.py --port-file F --log F --xsd F --account USER:PASSWORD:VENDORKEY ...
                             [--cert PEM --key PEM]
"""
import argparse
import base64
import http.server
import json
import os
import re
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
NS = "http://www.bold-registry.invalid/Bold"
PATH = "/bold/BoldService.asmx"
OPERATIONS = {
    "SavePatient": None,
    "SavePreOperativeVisit": "VisitID",
    "SaveHospitalVisit": "HospitalID",
    "SavePostOperativeVisit": "VisitID",
    "SaveWeightCheckOnlyVisit": "VisitID",
    "SaveSelfReportedVisit": "VisitID",
    "SaveOtherVisit": "VisitID",
    "SavePostOperativeAdverseEvent": "AdverseEventID",
}
MAX_BODY = 16 * 1024 * 1024


class Registry:
    def __init__(self, args):
        self.accounts = {}
        for a in args.account:
            user, password, vendor = a.split(":", 2)
            self.accounts[user] = (password, vendor)
        self.xsd = args.xsd
        self.log_path = args.log
        self.lock = threading.Lock()
        self.count = 0

    def record(self, entry):
        with self.lock:
            with open(self.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def next_number(self):
        with self.lock:
            self.count += 1
            return self.count


def validate(xsd, element_xml):
    with tempfile.NamedTemporaryFile("wb", suffix=".xml", delete=False) as f:
        f.write(element_xml)
        name = f.name
    try:
        r = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", xsd, name],
                           capture_output=True, timeout=30)
        return None if r.returncode == 0 else r.stderr.decode("utf-8", "replace").strip()
    finally:
        os.unlink(name)


def answer_xml(op, n):
    id_element = OPERATIONS[op]
    extra = "<%s>%s-%d</%s>" % (id_element, id_element, n, id_element) if id_element else ""
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<soap:Envelope xmlns:soap="%s"><soap:Body><%sResponse xmlns="%s"><%sResult>'
            '<Acknowledge>Success</Acknowledge><Build>77</Build><CorrelationId>corr-%d</CorrelationId>'
            '<Messages><string>Saved</string><string>Record %d</string></Messages>'
            '<ReservationExpires>2026-03-04T05:06:07.500Z</ReservationExpires>'
            '<ReservationId>res-%d</ReservationId><Version>2.1</Version>%s'
            '</%sResult></%sResponse></soap:Body></soap:Envelope>'
            % (SOAP12, op, NS, op, n, n, n, extra, op, op)).encode("utf-8")


def fault_xml(text):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<soap:Envelope xmlns:soap="%s"><soap:Body><soap:Fault>'
            '<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code>'
            '<soap:Reason><soap:Text xml:lang="en">%s</soap:Text></soap:Reason>'
            '</soap:Fault></soap:Body></soap:Envelope>' % (SOAP12, text)).encode("utf-8")


def make_handler(registry):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send(self, status, body, content_type="application/soap+xml; charset=utf-8", headers=()):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            for k, v in headers:
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(body)

        def account(self):
            auth = self.headers.get("Authorization", "")
            if not auth.startswith("Basic "):
                return None
            try:
                user, password = base64.b64decode(auth[6:]).decode("utf-8").split(":", 1)
            except Exception:
                return None
            known = registry.accounts.get(user)
            return (user, known[1]) if known and known[0] == password else None

        def do_GET(self):
            if self.path != PATH + "?wsdl":
                self.send(404, b"not here", "text/plain")
                return
            acc = self.account()
            if acc is None:
                registry.record({"event": "challenge", "had_authorization": "Authorization" in self.headers})
                self.send(401, b"Unauthorized", "text/plain", [("WWW-Authenticate", 'Basic realm="BOLD"')])
                return
            registry.record({"event": "description", "user": acc[0]})
            scheme = "https" if isinstance(self.connection, ssl.SSLSocket) else "http"
            here = "%s://127.0.0.1:%d" % (scheme, self.server.server_address[1])
            self.send(200, ('<?xml version="1.0" encoding="utf-8"?><wsdl:definitions '
                            'xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/" '
                            'xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/" '
                            'xmlns:soap12="http://schemas.xmlsoap.org/wsdl/soap12/" targetNamespace="%s">'
                            '<wsdl:service name="BoldService">'
                            '<wsdl:port name="BoldServiceSoap" binding="tns:BoldServiceSoap">'
                            '<soap:address location="%s/bold/soap11.asmx"/></wsdl:port>'
                            '<wsdl:port name="BoldServiceSoap12" binding="tns:BoldServiceSoap12">'
                            '<soap12:address location="%s%s"/></wsdl:port></wsdl:service></wsdl:definitions>'
                            % (NS, here, here, PATH)).encode(), "text/xml; charset=utf-8")

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            if length > MAX_BODY:
                self.send(413, b"too large", "text/plain")
                return
            body = self.rfile.read(length)
            acc = self.account()
            if acc is None:
                registry.record({"event": "challenge", "had_authorization": "Authorization" in self.headers})
                self.send(401, b"Unauthorized", "text/plain",
                          [("WWW-Authenticate", 'Basic realm="BOLD"')])
                return
            user, vendor_key = acc
            errors = []
            entry = {"event": "request", "user": user, "path": self.path,
                     "content_type": self.headers.get("Content-Type", "")}
            if self.path != PATH:
                errors.append("path " + self.path)
            op = None
            m = re.fullmatch(r'application/soap\+xml; charset=utf-8; action="([^"]*)"', entry["content_type"])
            if not m:
                errors.append("content type " + entry["content_type"])
            try:
                root = ET.fromstring(body)
            except ET.ParseError as e:
                root = None
                errors.append("not well-formed: %s" % e)
            if root is not None:
                if root.tag != "{%s}Envelope" % SOAP12:
                    errors.append("envelope " + root.tag)
                soap_body = root.find("{%s}Body" % SOAP12)
                children = list(soap_body) if soap_body is not None else []
                if len(children) != 1 or not children[0].tag.startswith("{%s}" % NS):
                    errors.append("body must hold one operation element in the registry's namespace")
                else:
                    element = children[0]
                    op = element.tag[len(NS) + 2:]
                    entry["op"] = op
                    if op not in OPERATIONS:
                        errors.append("operation " + op)
                    if m and m.group(1) != NS + "/" + op:
                        errors.append("action %s for operation %s" % (m.group(1), op))
                    why = validate(registry.xsd, ET.tostring(element))
                    if why:
                        errors.append("schema: " + why)
                    req = element.find("{%s}request" % NS)
                    get = (lambda n: (req.findtext("{%s}%s" % (NS, n)) or "") if req is not None else "")
                    entry["vendor_code"] = get("VendorCode")
                    entry["request_id"] = get("RequestId")
                    entry["chart"] = get("PatientChartNumber")
                    if entry["vendor_code"] != vendor_key:
                        errors.append("vendor key %s does not belong to %s" % (entry["vendor_code"], user))
            entry["errors"] = errors
            entry["body"] = body.decode("utf-8", "replace")
            registry.record(entry)
            if errors:
                self.send(400, "\n".join(errors).encode("utf-8"), "text/plain")
                return
            behaviour = entry.get("request_id", "")
            if behaviour == "fault":
                self.send(500, fault_xml("Patient record rejected: chart %s" % entry["chart"]))
            elif behaviour == "drop":
                self.close_connection = True
                self.connection.shutdown(2)
            elif behaviour == "stall":
                self.send_response(200)
                self.send_header("Content-Type", "application/soap+xml; charset=utf-8")
                self.send_header("Content-Length", "5000")
                self.end_headers()
                self.wfile.write(b"<?xml version")
                self.wfile.flush()
                time.sleep(120)
                self.close_connection = True
            elif behaviour == "http404":
                self.send(404, b"Not Found", "text/plain")
            else:
                self.send(200, answer_xml(op, registry.next_number()))

    return Handler


def exit_with_parent():
    # a test that dies must not leave its registry behind
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.2)
    os._exit(0)


def main():
    threading.Thread(target=exit_with_parent, daemon=True).start()
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--xsd", required=True)
    p.add_argument("--account", action="append", default=[])
    p.add_argument("--cert")
    p.add_argument("--key")
    args = p.parse_args()
    registry = Registry(args)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(registry))
    server.daemon_threads = True
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""docs/control-api.yaml against the server's routes, both ways.

    openapi_test.py PRINT_ROUTES DOCUMENT README

PRINT_ROUTES prints the server's route table (METHOD PATTERN [QUERY...]).
Every route must be documented with exactly its path and query parameters,
and every documented operation must be a route. The document must also hold
together as OpenAPI 3: no repeated key, every $ref resolves, every operation
answers, and each path's {names} are its path parameters. The route table of
README's control API section lists exactly the same routes.
"""
import re
import subprocess
import sys
import unittest

import yaml

ROUTES_TOOL = None
DOCUMENT = None
README = None
METHODS = ("get", "put", "post", "delete", "patch", "options", "head")


class UniqueKeyLoader(yaml.SafeLoader):
    """Refuses a mapping that repeats a key, which plain YAML loading hides."""


def _unique_mapping(loader, node, deep=False):
    seen = set()
    for key_node, _ in node.value:
        key = loader.construct_object(key_node, deep=deep)
        if key in seen:
            raise yaml.constructor.ConstructorError(
                None, None, "repeated key %r" % (key,), key_node.start_mark)
        seen.add(key)
    return loader.construct_mapping(node, deep)


UniqueKeyLoader.add_constructor(
    yaml.resolver.BaseResolver.DEFAULT_MAPPING_TAG, _unique_mapping)


def server_routes():
    out = subprocess.run([ROUTES_TOOL], check=True, capture_output=True, text=True).stdout
    routes = {}
    for line in out.splitlines():
        method, pattern, *query = line.split()
        routes[(method.lower(), pattern)] = set(query)
    return routes


class OpenApiDocumentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(DOCUMENT, encoding="utf-8") as stream:
            cls.doc = yaml.load(stream, Loader=UniqueKeyLoader)

    def resolve(self, node):
        while isinstance(node, dict) and "$ref" in node:
            ref = node["$ref"]
            self.assertTrue(ref.startswith("#/"), ref)
            target = self.doc
            for part in ref[2:].split("/"):
                self.assertIn(part, target, "unresolved " + ref)
                target = target[part]
            node = target
        return node

    def operations(self):
        for path, item in self.doc["paths"].items():
            for method, operation in item.items():
                if method in METHODS:
                    yield method, path, operation

    def parameters(self, operation, where):
        return {self.resolve(p)["name"] for p in operation.get("parameters", [])
                if self.resolve(p)["in"] == where}

    def test_is_openapi_3(self):
        self.assertTrue(str(self.doc["openapi"]).startswith("3."))
        self.assertIn("title", self.doc["info"])
        self.assertIn("version", self.doc["info"])

    def test_every_reference_resolves(self):
        def walk(node):
            if isinstance(node, dict):
                if "$ref" in node:
                    self.resolve(node)
                for value in node.values():
                    walk(value)
            elif isinstance(node, list):
                for value in node:
                    walk(value)
        walk(self.doc)

    def test_every_operation_answers_and_names_its_path_parameters(self):
        for method, path, operation in self.operations():
            with self.subTest(operation=method + " " + path):
                self.assertTrue(operation.get("responses"))
                self.assertIn("operationId", operation)
                names = {part[1:-1] for part in path.split("/") if part.startswith("{")}
                self.assertEqual(self.parameters(operation, "path"), names)

    def test_every_route_is_documented_and_every_operation_is_a_route(self):
        routes = server_routes()
        documented = {(method, path): self.parameters(operation, "query")
                      for method, path, operation in self.operations()}
        self.assertEqual(sorted(set(routes) - set(documented)), [],
                         "routes of the server missing from the document")
        self.assertEqual(sorted(set(documented) - set(routes)), [],
                         "operations of the document the server does not have")
        for key, query in routes.items():
            with self.subTest(route=key):
                self.assertEqual(documented[key], query, "query parameters")


def readme_routes(text):
    """The rows of README's route table (| `METHOD[, METHOD...] PATH` | ...),
    as {(method, pattern): query names}: N and ELEMENTS stand for
    {elements}, OID for {oid}, ID for {link} and P for {port}."""
    routes = {}
    for line in text.splitlines():
        row = re.match(r"\| `(.*?)` \|", line)
        if row is None:
            continue
        cell = row.group(1).replace("`", "")
        methods = re.findall(r"\b(GET|PUT|POST|DELETE|PATCH)\b", cell.split("/")[0])
        path = cell[cell.index("/"):] if "/" in cell else ""
        if not methods or not path:
            continue
        query = set(re.findall(r"[?&](\w+)=", path))
        path = re.split(r"[\[?]", path)[0]
        names = {"N": "{elements}", "ELEMENTS": "{elements}", "OID": "{oid}", "ID": "{link}",
                 "P": "{port}"}
        parts = [names.get(part, part) for part in path.split("/")]
        for method in methods:
            routes[(method.lower(), "/".join(parts))] = query
    return routes


class ReadmeRouteTableTest(unittest.TestCase):
    maxDiff = None

    def test_the_table_lists_every_route_with_its_query(self):
        with open(README, encoding="utf-8") as stream:
            listed = readme_routes(stream.read())
        self.assertEqual(listed, server_routes())


if __name__ == "__main__":
    ROUTES_TOOL, DOCUMENT, README = sys.argv[1], sys.argv[2], sys.argv[3]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)

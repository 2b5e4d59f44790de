// Validates rendered Kubernetes manifests without a cluster:
//   * every object against the API's schemas with kubernetes-models (types,
//     enumerations, required fields);
//   * every object, written out as a TypeScript literal of its kubernetes-types
//     type, with tsc, which rejects any field name the API does not have;
//   * every pod template against the restricted pod security profile (and a
//     read-only root file system);
//   * with --lab REPLICAS ELEMENTS, the shape of an otnsim lab: a headless
//     Service, a StatefulSet of REPLICAS pods of ELEMENTS elements in port
//     mode numbered by the host name's ordinal, its ConfigMap, memory sized
//     for ELEMENTS, the scrape annotations, the project's image
//     (--version V: localhost/otnsim:V).
//
//   node validate.mjs [--lab REPLICAS ELEMENTS] [--version V] FILE.yaml ...
//
// The options before a file apply to it alone. Runs from a directory where
// package.json's packages are installed. Prints "FILE: FAULT" for every
// fault and "FILE: valid" or "FILE: N faults" for every file; exits 1 when
// any file has a fault, else 0.
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { parseAllDocuments } from "yaml";

// The packages are installed beside this file (the test copies it there).
const nodeDir = dirname(fileURLToPath(import.meta.url));
const requireFromNode = createRequire(join(nodeDir, "package.json"));
const nameOf = (o) => `${o?.kind ?? "?"}/${o?.metadata?.name ?? "?"}`;

// The files, each with its options.
const inputs = [];
{
  const args = process.argv.slice(2);
  let lab = null;
  let version = null;
  for (let i = 0; i < args.length; ++i) {
    if (args[i] === "--lab") {
      lab = { replicas: Number(args[i + 1]), elements: Number(args[i + 2]) };
      i += 2;
    } else if (args[i] === "--version") {
      version = args[++i];
    } else {
      inputs.push({ file: args[i], lab, version, objects: [], faults: [] });
      lab = null;
      version = null;
    }
  }
}
if (inputs.length === 0) {
  console.error("usage: node validate.mjs [--lab REPLICAS ELEMENTS] [--version V] FILE.yaml ...");
  process.exit(2);
}

// The objects of every file.
for (const input of inputs) {
  for (const document of parseAllDocuments(readFileSync(input.file, "utf8"))) {
    if (document.errors.length > 0) {
      input.faults.push(`not YAML: ${document.errors[0].message}`);
      continue;
    }
    const object = document.toJS();
    if (object !== null && object !== undefined) input.objects.push(object);
  }
  if (input.objects.length === 0) input.faults.push("no object");
}

// kubernetes-models: the schema of each object's apiVersion and kind.
for (const input of inputs) {
  const fault = (where, text) => input.faults.push(`${where}: ${text}`);
  for (const object of input.objects) {
    if (typeof object.apiVersion !== "string" || typeof object.kind !== "string") {
      fault(nameOf(object), "no apiVersion or kind");
      continue;
    }
    let models;
    try {
      models = requireFromNode(`kubernetes-models/${object.apiVersion}`);
    } catch {
      fault(nameOf(object), `no schema for apiVersion ${object.apiVersion}`);
      continue;
    }
    const Model = models[object.kind];
    if (typeof Model !== "function") {
      fault(nameOf(object), `no schema for kind ${object.kind} in ${object.apiVersion}`);
      continue;
    }
    try {
      new Model(object).validate();
    } catch (error) {
      const details = (error.errors ?? []).map((e) => `${e.instancePath} ${e.message}`);
      fault(nameOf(object), `schema: ${details.length ? details.join("; ") : error.message}`);
    }
  }
}

// kubernetes-types and tsc: unknown field names. One source file per
// object, all checked in one run; each error names its file.
const checkDir = mkdtempSync(join(nodeDir, "check-"));
try {
  const sources = [];
  for (const input of inputs) {
    for (const object of input.objects) {
      if (typeof object.apiVersion !== "string" || typeof object.kind !== "string") continue;
      const [group, apiVersion] = object.apiVersion.includes("/")
        ? [object.apiVersion.split("/")[0].split(".")[0], object.apiVersion.split("/")[1]]
        : ["core", object.apiVersion];
      const file = join(checkDir, `object${sources.length}.ts`);
      writeFileSync(
        file,
        `import type { ${object.kind} } from "kubernetes-types/${group}/${apiVersion}";\n` +
          `export const object: ${object.kind} = ${JSON.stringify(object, null, 2)};\n`,
      );
      sources.push({ file, object, input });
    }
  }
  writeFileSync(
    join(checkDir, "tsconfig.json"),
    JSON.stringify({
      compilerOptions: {
        strict: true,
        noEmit: true,
        module: "esnext",
        moduleResolution: "bundler",
        target: "es2022",
        types: [],
      },
      files: sources.map((s) => s.file),
    }),
  );
  const tsc = join(nodeDir, "node_modules/typescript/bin/tsc");
  let output = "";
  try {
    execFileSync(process.execPath, [tsc, "-p", join(checkDir, "tsconfig.json"), "--pretty", "false"], {
      encoding: "utf8",
    });
  } catch (error) {
    output = `${error.stdout ?? ""}${error.stderr ?? ""}`;
    if (output.trim() === "") output = String(error);
  }
  for (const line of output.split("\n").filter((l) => l.includes("error TS"))) {
    const source = sources.find((s) => line.includes(`${basename(s.file)}(`));
    const text = `types: ${line.replace(/^.*error /, "")}`;
    if (source) source.input.faults.push(`${nameOf(source.object)}: ${text}`);
    else for (const input of inputs) input.faults.push(`tsc: ${text}`);
  }
} finally {
  rmSync(checkDir, { recursive: true, force: true });
}

for (const input of inputs) {
  const { objects, lab, version } = input;
  const fault = (where, text) => input.faults.push(`${where}: ${text}`);
  // The restricted pod security profile, on every pod template.
  const podSpecs = [];
  for (const object of objects) {
    if (object.kind === "Pod") podSpecs.push({ owner: object, spec: object.spec });
    const template = object.spec?.template?.spec ?? object.spec?.jobTemplate?.spec?.template?.spec;
    if (template) podSpecs.push({ owner: object, spec: template });
  }
  const safeSysctls = new Set([
    "kernel.shm_rmid_forced",
    "net.ipv4.ip_local_port_range",
    "net.ipv4.ip_unprivileged_port_start",
    "net.ipv4.tcp_syncookies",
    "net.ipv4.ping_group_range",
    "net.ipv4.ip_local_reserved_ports",
    "net.ipv4.tcp_keepalive_time",
    "net.ipv4.tcp_fin_timeout",
    "net.ipv4.tcp_keepalive_intvl",
    "net.ipv4.tcp_keepalive_probes",
  ]);
  const allowedVolumes = new Set([
    "configMap",
    "csi",
    "downwardAPI",
    "emptyDir",
    "ephemeral",
    "persistentVolumeClaim",
    "projected",
    "secret",
  ]);
  for (const { owner, spec } of podSpecs) {
    const where = nameOf(owner);
    const restricted = (text) => fault(where, `restricted profile: ${text}`);
    const pod = spec.securityContext ?? {};
    for (const field of ["hostNetwork", "hostPID", "hostIPC"]) {
      if (spec[field]) restricted(`${field} is set`);
    }
    for (const volume of spec.volumes ?? []) {
      const kinds = Object.keys(volume).filter((k) => k !== "name");
      for (const kind of kinds) {
        if (!allowedVolumes.has(kind)) restricted(`volume ${volume.name} is of type ${kind}`);
      }
    }
    for (const sysctl of pod.sysctls ?? []) {
      if (!safeSysctls.has(sysctl.name)) restricted(`sysctl ${sysctl.name} is not a safe one`);
    }
    const seccompTypes = new Set(["RuntimeDefault", "Localhost"]);
    if (pod.seccompProfile && !seccompTypes.has(pod.seccompProfile.type)) {
      restricted(`pod seccompProfile ${pod.seccompProfile.type}`);
    }
    if (pod.runAsUser === 0) restricted("the pod runs as user 0");
    const containers = [
      ...(spec.initContainers ?? []),
      ...(spec.containers ?? []),
      ...(spec.ephemeralContainers ?? []),
    ];
    for (const container of containers) {
      const c = container.securityContext ?? {};
      const at = `container ${container.name}`;
      if (c.privileged) restricted(`${at} is privileged`);
      if (c.allowPrivilegeEscalation !== false) {
        restricted(`${at} does not set allowPrivilegeEscalation: false`);
      }
      const runAsNonRoot = c.runAsNonRoot ?? pod.runAsNonRoot;
      if (runAsNonRoot !== true) restricted(`${at} does not run as non-root (runAsNonRoot)`);
      if (c.runAsUser === 0) restricted(`${at} runs as user 0`);
      const seccomp = c.seccompProfile ?? pod.seccompProfile;
      if (!seccomp || !seccompTypes.has(seccomp.type)) {
        restricted(`${at} has no RuntimeDefault or Localhost seccompProfile`);
      }
      const drop = c.capabilities?.drop ?? [];
      if (!drop.includes("ALL")) restricted(`${at} does not drop ALL capabilities`);
      for (const add of c.capabilities?.add ?? []) {
        if (add !== "NET_BIND_SERVICE") restricted(`${at} adds capability ${add}`);
      }
      for (const port of container.ports ?? []) {
        if (port.hostPort) restricted(`${at} uses host port ${port.hostPort}`);
      }
      if (c.procMount && c.procMount !== "Default") restricted(`${at} has procMount ${c.procMount}`);
      if (c.appArmorProfile?.type === "Unconfined") restricted(`${at} is AppArmor-unconfined`);
      if (c.readOnlyRootFilesystem !== true) {
        fault(where, `${at} does not have a read-only root file system`);
      }
    }
  }

  // The shape of an otnsim lab.
  if (lab) {
    const sets = objects.filter((o) => o.kind === "StatefulSet");
    const services = objects.filter((o) => o.kind === "Service");
    const maps = objects.filter((o) => o.kind === "ConfigMap");
    if (sets.length !== 1) fault("lab", `${sets.length} StatefulSets, not 1`);
    const set = sets[0];
    const template = set?.spec?.template;
    const container = template?.spec?.containers?.find((c) => c.name === "otnsim");
    if (set && !container) fault(nameOf(set), "no container named otnsim");
    if (set && container) {
      const where = nameOf(set);
      const service = services.find((s) => s.metadata?.name === set.spec.serviceName);
      if (!service) fault(where, `no Service ${set.spec.serviceName} (its serviceName)`);
      else {
        if (service.spec?.clusterIP !== "None") fault(nameOf(service), "not headless (clusterIP: None)");
        const labels = template.metadata?.labels ?? {};
        for (const [key, value] of Object.entries(service.spec?.selector ?? {})) {
          if (labels[key] !== value) fault(nameOf(service), `selects ${key}=${value}, which the pods lack`);
        }
        if (Object.keys(service.spec?.selector ?? {}).length === 0) fault(nameOf(service), "no selector");
      }
      const labels = template.metadata?.labels ?? {};
      for (const [key, value] of Object.entries(set.spec.selector?.matchLabels ?? {})) {
        if (labels[key] !== value) fault(where, `its selector ${key}=${value} does not match its pods`);
      }
      if (set.spec.replicas !== lab.replicas) {
        fault(where, `${set.spec.replicas} replicas, expected ${lab.replicas}`);
      }
      const argv = container.args ?? [];
      if (!argv.includes(`--elements=${lab.elements}`)) {
        fault(where, `the container's arguments do not say --elements=${lab.elements}: ${argv.join(" ")}`);
      }
      if (!argv.includes("--element-base=hostname-ordinal")) {
        fault(where, "the elements are not numbered by --element-base=hostname-ordinal");
      }
      if (version && container.image !== `localhost/otnsim:${version}`) {
        fault(where, `image ${container.image}, expected localhost/otnsim:${version}`);
      }
      const annotations = template.metadata?.annotations ?? {};
      if (annotations["prometheus.io/scrape"] !== "true" || !annotations["prometheus.io/port"]) {
        fault(where, "no Prometheus scrape annotations on the pods");
      }
      if (annotations["prometheus.io/path"] !== "/metrics") fault(where, "the scrape path is not /metrics");
      for (const probe of ["livenessProbe", "readinessProbe"]) {
        if (!container[probe]) fault(where, `no ${probe}`);
      }
      // Memory, from the measured costs: about 2 MiB for the process, 3 KiB
      // for each untouched element in port mode (state and socket), 2 KiB
      // more for one that has written (its three texts, 0.5 KiB, and port
      // records in both profiles, 0.35 KiB the first and 0.25 KiB each
      // further one in a profile). The memory limit of the agent (its
      // --memory-limit, which bounds what writes and the other requests can
      // add) must fit between the untouched elements and the container's
      // limit.
      const mebibytes = (text) => {
        const match = /^([0-9]+)(Mi|Gi)$/.exec(String(text ?? ""));
        if (!match) return NaN;
        return Number(match[1]) * (match[2] === "Gi" ? 1024 : 1);
      };
      const request = mebibytes(container.resources?.requests?.memory);
      const limit = mebibytes(container.resources?.limits?.memory);
      const untouched = 2 + (lab.elements * 3) / 1024;
      const written = 2 + (lab.elements * 5) / 1024;
      if (!(request >= untouched)) {
        fault(where, `memory request ${container.resources?.requests?.memory} is below the ${untouched.toFixed(1)} MiB of ${lab.elements} untouched elements`);
      }
      if (!(limit >= written)) {
        fault(where, `memory limit ${container.resources?.limits?.memory} is below the ${written.toFixed(1)} MiB of ${lab.elements} elements that have written`);
      }
      if (!(limit >= request)) fault(where, "memory limit below the request");
      const agentLimits = argv.filter((a) => a.startsWith("--memory-limit=")).map((a) => a.slice(15));
      const agentLimit = mebibytes(/^[0-9]+[MG]$/.test(agentLimits[0] ?? "") ? `${agentLimits[0]}i` : "");
      if (agentLimits.length !== 1 || !(agentLimit > 0)) {
        fault(where, `the container's arguments do not say --memory-limit=NM or NG (above 0): ${argv.join(" ")}`);
      } else if (!(untouched + agentLimit <= limit)) {
        fault(where, `--memory-limit=${agentLimits[0]} over the memory limit ${container.resources?.limits?.memory} less the ${untouched.toFixed(1)} MiB of ${lab.elements} untouched elements`);
      }
      if (!container.resources?.requests?.cpu) fault(where, "no CPU request");
      // The configuration: the ConfigMap the pods mount at /etc/otnsim.
      const mount = container.volumeMounts?.find((m) => m.mountPath === "/etc/otnsim");
      const volume = template.spec.volumes?.find((v) => v.name === mount?.name);
      const map = maps.find((m) => m.metadata?.name === volume?.configMap?.name);
      if (!map) fault(where, "no ConfigMap mounted at /etc/otnsim");
      const config = map?.data?.["otnsim.conf"];
      if (map && typeof config !== "string") fault(nameOf(map), "no otnsim.conf");
      if (typeof config === "string") {
        const directives = config.split("\n").map((l) => l.replace(/#.*/, "").trim().split(/\s+/));
        const value = (name) => directives.find((d) => d[0].toLowerCase() === name.toLowerCase())?.[1];
        if (value("elementAddressing") !== "port") fault(nameOf(map), "not elementAddressing port");
        const port = Number(value("port"));
        const named = container.ports?.find((p) => p.name === "snmp");
        if (!named || named.containerPort !== port || named.protocol !== "UDP") {
          fault(where, `its snmp port is not UDP ${port}, element 1's`);
        }
        if (port + lab.elements - 1 > 65535) fault(nameOf(map), "the elements' ports pass 65535");
      }
    }
  }
}

let failed = false;
for (const input of inputs) {
  for (const line of input.faults) console.log(`${input.file}: ${line}`);
  const count = input.faults.length;
  console.log(`${input.file}: ${count === 0 ? "valid" : `${count} fault${count === 1 ? "" : "s"}`} (${input.objects.length} objects)`);
  if (count > 0) failed = true;
}
process.exit(failed ? 1 : 0);

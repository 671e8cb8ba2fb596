// Lit: the project's test surface shader. GLSL ES 1.00 for both stages; the
// cooker defines _VERTEX or _PIXEL and the options a permutation sets.
//
//! option RIM
//! option NORMAL_MAP
//! global _LIGHT_MAP
//! global _LIGHT0
//! requires NORMAL_MAP _PIXEL
//! engine worldViewProj 7 if _VERTEX
//! engine lightDirection 12 if _PIXEL _LIGHT0
//! engine_sampler lightMap 5 1 2 if _PIXEL _LIGHT_MAP
//! constant diffuseColor 4 1 1 1 1
//! constant rimColor 3 1 0.9 0.8 kind 1 if _PIXEL RIM
//! constant rimPower 1 2 kind 0 if _PIXEL RIM
//! sampler diffuseMap 0
//! sampler normalMap 1 if _PIXEL NORMAL_MAP

#ifdef _VERTEX
attribute vec4 POSITION0;
attribute vec3 NORMAL0;
attribute vec2 TEXCOORD0;
attribute vec2 TEXCOORD1;
uniform mat4 worldViewProj;
varying vec2 vUv;
varying vec2 vLightUv;
varying vec3 vNormal;
void main() {
    vUv = TEXCOORD0;
    vLightUv = TEXCOORD1;
    vNormal = NORMAL0;
    gl_Position = worldViewProj * POSITION0;
}
#else
uniform vec4 diffuseColor;
uniform sampler2D diffuseMap;
varying vec2 vUv;
varying vec2 vLightUv;
varying vec3 vNormal;
#ifdef RIM
uniform vec3 rimColor;
uniform float rimPower;
#endif
#ifdef NORMAL_MAP
uniform sampler2D normalMap;
#endif
#ifdef _LIGHT0
uniform vec3 lightDirection;
#endif
#ifdef _LIGHT_MAP
uniform sampler2D lightMap;
#endif
void main() {
    vec3 normal = normalize(vNormal);
#ifdef NORMAL_MAP
    normal = normalize(normal + texture2D(normalMap, vUv).xyz * 2.0 - 1.0);
#endif
    vec4 color = texture2D(diffuseMap, vUv) * diffuseColor;
    float light = 1.0;
#ifdef _LIGHT0
    light = max(dot(normal, -lightDirection), 0.0);
#endif
#ifdef _LIGHT_MAP
    light *= texture2D(lightMap, vLightUv).r;
#endif
    color.rgb *= light;
#ifdef RIM
    float rim = pow(1.0 - abs(normal.z), rimPower);
    color.rgb += rimColor * rim;
#endif
    gl_FragColor = color;
}
#endif

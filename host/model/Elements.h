// Every kind of element the model stores.
#pragma once
// Every kind of element the model stores, one header per kind.
#include "ElementState.h"
#include "FamilyConfigImpl.h"
#include "FamilyDefinitionImpl.h"
#include "FamilyImpl.h"
#include "GenericElementImpl.h"
#include "GraphicsDataElementImpl.h"
#include "InstanceImpl.h"
#include "InstanceTypeImpl.h"
#include "ModelViewImpl.h"
